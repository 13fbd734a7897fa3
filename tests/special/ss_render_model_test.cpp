// The stage's model drawing: every kind against an integer reference written from the drawing's
// rules in 128-bit arithmetic (every field of every command, its key and its bucket) on random
// models under random matrices and view margins, the projection against double precision, the
// clipping, depth, winding, back-face and fog cases, the two processors' halves and alternation,
// the phase objects, refused oversized models, and a cube and a textured quad drawn by the frame
// renderer where the double projection puts them.
#include "special/ss_frames.h"
#include "special/ss_image.h"
#include "special/ss_math.h"
#include "special/ss_model.h"
#include "special/ss_registry.h"
#include "special/ss_render.h"
#include "special/ss_vars.h"

#include "host/log.h"
#include "host/mem.h"
#include "host/settings.h"
#include "tests/special/ss_model_image.h"
#include "tests/special/ss_stage_image.h"
#include "tests/support/fuzz_seed.h"
#include "tests/support/scene.h"
#include "tests/support/stderr_capture.h"
#include "video/render.h"
#include "video/spe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace ss_model_image;

// The two processors write their commands into two halves of one list of 0xC000 bytes: the
// master's from BASE, the second CPU's from SLAVE, 0x6000 further on. The tests expect the
// master's cursor 96 bytes in, three commands of 32 bytes past the start, when no model has been
// drawn.
constexpr u32 BASE = 0x060DC000u;
constexpr u32 SLAVE = 0x060E2000u;
constexpr u32 MASTER_FIRST = BASE + 96;
// The list is filled with this byte before drawing and every reference command starts out as the
// same byte, so a field the drawing should leave alone is checked as well as those it writes.
constexpr u8 PATTERN = 0xA5;

// Starts from a full set of defaults, so that nothing but the aspect can differ between two calls.
void set_aspect(int aspect) {
    settings_rec rec;
    settings_defaults(&rec);
    rec.aspect = aspect;
    settings_set_live_for_test(&rec);
}

// The drawing's state as the set-up leaves it, a fresh picture and the list area patterned.
void stage_state(int aspect) {
    // The aspect comes first because the reference and the clipping cases count on the view margin
    // that belongs to it: 0 dots for aspect 0 and 54 for aspect 1.
    set_aspect(aspect);
    Ss_SpeSetBufferSize();
    ss_Mtx_Init();
    ss_Mtx_PushUnit();
    // Both limits are 1664.0 in 16.16. One rejects a vertex outright and the other marks it with
    // clip code 15; while they are equal the first hides the second, and a test that wants the
    // mark lowers this one.
    ss_wr(SV_ss_depth_limit2, 0x06800000);
    ss_wr(SV_ss_far_limit, 0x06800000);
    // Fog starts at depth 304 and rises one level per 128 units, since (depth - 304) * 0x200 >> 16
    // is the level: 432 gives 1 and 1200 gives 7, the highest.
    ss_wr(SV_ss_fog_start, 0x130);
    ss_wr(SV_ss_fog_scale, 0x200);
    // With this focal length one view unit covers one dot at depth 256.0, which is why many cases
    // below are placed there.
    ss_wr(SV_ss_focal, 256);
    ss_wr(SV_ss_frustum_vscale, 0x7FFF);
    Ss_RendererSwitchesOn();
    // The fill comes before the frame start, so that anything the start puts into the list
    // survives it.
    mem_fill(BASE, PATTERN, 0xC000);
    Ss_SpeFrameStart();
}

// Each test starts from a reset image, aspect 0 and release 0. A test that needs another aspect,
// or a fresh picture between its cases, calls stage_state again itself.
class SsModel : public ::testing::Test {
  protected:
    void SetUp() override {
        ss_image::reset();
        ss_release = 0;
        stage_state(0);
    }
    // Aspect, hook and release are globals that outlive the test. The hook matters most: one
    // test's hook writes to a vector local to that test, so it must be gone before another test
    // draws.
    void TearDown() override {
        set_aspect(0);
        ss_draw_hook = nullptr;
        ss_release = 0;
    }
};

// --- The reference ------------------------------------------------------------------------------

__extension__ typedef __int128 i128;
// __extension__ keeps a pedantic build from complaining about the 128-bit types.
__extension__ typedef unsigned __int128 u128;

// Keeps the low 32 bits, as a 32-bit register would: 0x180000000 becomes 0x80000000, read as the
// lowest s32. Going through the unsigned types makes the wrap an explicit step and not a signed
// overflow.
s32 cut(i128 v) {
    return static_cast<s32>(static_cast<u32>(static_cast<u128>(v)));
}
// A 64 by 32 bit division that saturates. A zero divisor gives the extreme with the numerator's
// sign, a quotient too large is limited to the s32 range, and the rest truncates toward zero. For
// depth 256.0, (256 << 32) / 0x01000000 is 0x10000.
s32 rdiv(i128 n, s32 d) {
    if (d == 0) return n >= 0 ? INT_MAX : INT_MIN;
    i128 q = n / d;
    return q > INT_MAX ? INT_MAX : q < INT_MIN ? INT_MIN : static_cast<s32>(q);
}

// What a drawing depends on besides the model. The matrix is three rows of four with the
// translation last in each row, so m[11] is the view depth of the origin. sprite_scale has 8
// fraction bits, 0x0200 being 2.0, and bias moves the sort key but not the fog.
struct ref_view {
    s32 m[12];
    s32 margin;
    u8 facing;
    s32 bias;
    u16 gbase;
    s16 sprite_scale;
};

// The depth also carries the clip result. Positive is inside the view, negative is outside with
// the clip code in the low 4 bits of its magnitude, and 0 is a vertex that was not projected at
// all.
struct ref_tv {
    s32 depth;
    s16 x, y;
};

// The bytes as they should stand in the list. The sort depth is kept beside them because the key
// and the bucket are derived from it separately.
struct ref_cmd {
    u8 b[32];
    s32 key_depth;
};

// Reads the current matrix, the live margin and the object data at the moment of the call, so it
// must run after all of them are set up for the model.
ref_view view_of(u32 m, u8 facing, s32 bias, u32 data) {
    ref_view v{};
    for (int i = 0; i < 12; i++) v.m[i] = mem_rs32(m + 4 * i);
    v.margin = ss_view.margin;
    v.facing = facing;
    v.bias = bias;
    v.gbase = mem_r16(data + 28);
    v.sprite_scale = mem_rs16(data + 16);
    return v;
}

// Transforms and projects every vertex and sets kept to the number that lie inside the view. A
// vertex outside is still projected, because a polygon may reach into the view from it.
std::vector<ref_tv> ref_vertices(const ref_view &v, const model &md, u32 *kept) {
    std::vector<ref_tv> out(md.verts.size());
    *kept = 0;
    for (size_t i = 0; i < md.verts.size(); i++) {
        const vec3 &p = md.verts[i];
        // The three products are added at full width and shifted once, so the fraction is dropped
        // from the sum and not from each product. The translation is added afterwards, and the
        // result wraps to 32 bits.
        auto row = [&](int r) {
            i128 s =
                i128{v.m[4 * r]} * p.x + i128{v.m[4 * r + 1]} * p.y + i128{v.m[4 * r + 2]} * p.z;
            return cut(i128{v.m[4 * r + 3]} + cut(s >> 16));
        };
        s32 z = row(2);
        ref_tv &t = out[i];
        t = {0, 0, 0};
        // The view depth runs from 32.0 up to, but not including, 1664.0. Outside it the entry
        // stays zero, which later drops every polygon that uses the vertex.
        if (z >= 0x06800000 || z < 0x200000) continue;
        // Clearing the low 4 bits makes room for the clip code, so 0x01000009 is stored as
        // 0x01000000. The projection divides by this rounded depth too.
        s32 zq = z & ~15;
        s32 k = rdiv(i128{256} << 32, zq);
        // The shift rounds toward minus infinity, not toward zero: an offset of -5.12 dots becomes
        // -6.
        s32 sx = cut((i128{row(0)} * k) >> 32), sy = cut((i128{row(1)} * k) >> 32);
        int code = zq >= 0x06800000 ? 15 : 0;
        int X = sx + 160, Y = sy + 112;
        // A side assigns its code while top and bottom are ORed in, so 8 or 4 replaces what was
        // there and 1 or 2 joins it. With margin 54 an offset of 213 is inside and 214 gets code
        // 8. Positions outside are limited to 511 and -511.
        if (sx >= v.margin + 160) code = 8, X = std::min(X, 511);
        if (X < -v.margin) code = 4, X = std::max(X, -511);
        if (sy > 111) code |= 2, Y = std::min(Y, 511);
        if (Y < 0) code |= 1, Y = std::max(Y, -511);
        t.x = static_cast<s16>(X), t.y = static_cast<s16>(Y);
        // Negating the depth marks the vertex as outside and keeps the code: 256.0 beyond the
        // right edge is stored as -0x01000008.
        t.depth = code ? -(zq | code) : zq;
        if (!code) ++*kept;
    }
    return out;
}

// The fog level from 0 to 7, or -1 in front of the fog, which lets untextured polygons keep their
// colour as it is. Depth 500 gives (500 - 304) * 512 >> 16 = 1.
s32 ref_level(s32 depth) {
    s32 d = (depth >> 16) - 0x130;
    if (d < 0) return -1;
    return std::min(7, (s32{static_cast<s16>(d)} * 0x200) >> 16);
}

// Stores the high byte first, as the emulated memory holds it, so that commands can be compared
// byte by byte.
void put16(u8 *b, u32 off, u32 v) {
    b[off] = static_cast<u8>(v >> 8);
    b[off + 1] = static_cast<u8>(v);
}

// The commands of one model, in the order they are written.
std::vector<ref_cmd> ref_draw(const ref_view &v, const model &md) {
    // Works in two passes. The first fixes each polygon's depth and decides whether it is culled;
    // the second writes commands for the survivors, still in the model's order, since sorting is
    // left to the buckets.
    std::vector<ref_cmd> cmds;
    u32 kept = 0;
    std::vector<ref_tv> tv = ref_vertices(v, md, &kept);
    // One vertex inside the view is needed for a model to be drawn at all. With none, nothing is
    // written even if a polygon would span the screen.
    if (md.verts.empty() || kept == 0) return cmds;
    // depth is the sort depth before the bias, back marks a face seen from behind that takes its
    // back colours, and out counts the corners outside the view.
    struct entry {
        s32 depth;
        bool back;
        int out;
        size_t poly;
    };
    std::vector<entry> es;
    // Carries the last depth from polygon to polygon for mode 3, and starts at 0 for each model.
    s32 prev = 0;
    // Polygons name their vertices by byte offset into a table of 8-byte entries, so offset 24 is
    // vertex 3.
    auto at = [&](s32 off) -> const ref_tv & { return tv[static_cast<size_t>(off / 8)]; };
    for (size_t i = 0; i < md.polys.size(); i++) {
        const poly &q = md.polys[i];
        const attr &t = md.attrs[i];
        int mode = t.dmode & 3;
        // A sprite polygon has negative flags and a negative A, and B alone names its vertex. A
        // vertex outside the view does not drop it; only depth 0 does. Its A must not reach the
        // corner lookup below.
        if (t.flags < 0 && q.a < 0) {
            s32 w = at(q.b).depth;
            if (w == 0) continue;
            if (mode != 3) prev = w < 0 ? -w : w;
            es.push_back({prev, false, 0, i});
            continue;
        }
        // A negative C encodes the offset as -C - 8, so that vertex 0 has a negative form too: -8
        // is offset 0 and -16 is offset 8, vertex 1.
        s32 c = q.c < 0 ? -q.c - 8 : q.c;
        s32 w[4] = {at(q.a).depth, at(q.b).depth, at(q.d).depth, at(c).depth};
        // One corner without a projection drops the whole polygon, and this happens before prev
        // changes, so a following mode 3 polygon takes its depth from the one before.
        if (w[0] == 0 || w[1] == 0 || w[2] == 0 || w[3] == 0) continue;
        int out = 0;
        i128 sum = 0;
        s32 lo = INT_MAX, hi = 0, common = 15;
        // common keeps the clip bits that all four corners share. A corner inside has none and
        // clears it, so codes 8, 10, 8 and 8 leave 8: the polygon lies wholly to the right and can
        // be dropped.
        for (s32 &x : w) {
            if (x < 0) out++, x = -x;
            common &= x;
            sum += x;
            lo = std::min(lo, x), hi = std::max(hi, x);
        }
        // The mode picks the mean, the nearest corner, the farthest corner or the previous depth.
        // Corners at 100, 200, 300 and 500 give 275, 100 and 500, and mode 3 after these gives 500
        // again.
        s32 depth = mode == 0 ? cut(sum) >> 2 : mode == 1 ? lo : mode == 2 ? hi : prev;
        // The depth is remembered before the culls, so a polygon that is never drawn still passes
        // its depth on to mode 3.
        prev = depth;
        if (common) continue;
        // Three corners decide the winding: A, B, C normally, and A, C, D when C is stored
        // negative. A triangle with D equal to A therefore still has an area to test.
        const ref_tv &A = at(q.a), &P = at(q.c < 0 ? c : q.b), &Q = at(q.c < 0 ? q.d : c);
        // A negative cross product is the front. For A (0,0), B (0,10), C (10,10) it is 0 * 0 - 10
        // * 10 = -100. Facing 0x89 turns the answer round, and a zero area then counts as front
        // where it is otherwise a back.
        s32 cross = cut(i128{static_cast<s16>(P.x - A.x)} * static_cast<s16>(Q.y - P.y) -
                        i128{static_cast<s16>(P.y - A.y)} * static_cast<s16>(Q.x - P.x));
        bool front = (cross < 0) != (v.facing == 0x89);
        // Negative flags draw both sides with the front colours, positive flags give the back its
        // own colours, and zero drops the back.
        if (t.flags < 0 || front)
            es.push_back({depth, false, out, i});
        else if (t.flags > 0)
            es.push_back({depth, true, out, i});
    }
    for (const entry &e : es) {
        const poly &q = md.polys[e.poly];
        const attr &t = md.attrs[e.poly];
        ref_cmd rc;
        std::fill(rc.b, rc.b + 32, PATTERN);
        // The bias goes into the key alone; the fog below uses the unbiased depth, so a biased
        // model changes its order but not its colours.
        rc.key_depth = cut(i128{e.depth} + v.bias);
        s32 sprite = t.tex;
        u32 ctrl = t.ctrl;
        // A negative texture number goes through a slot: -2 is slot 1. The slot gives the sprite
        // number and control bits to be ORed into the polygon's own.
        if (t.tex < 0) {
            u32 slot = ST_ss_tex_slots.addr + 4 * static_cast<u32>(-t.tex - 1);
            sprite = mem_r16(slot);
            ctrl |= mem_r16(slot + 2);
        }
        ctrl |= 0x1000;
        // Fog on a texture shifts its colour word. With bit 3 of pmod set each level adds 4,
        // choosing the next lookup table; otherwise bit 12 is set and the level goes into bits 9
        // to 11. In front of the fog, level -1 counts as 0.
        auto fog_tex = [&](u32 pmod, u32 entry) {
            s32 l = std::max(0, ref_level(e.depth));
            u32 colour = mem_r16(entry + 4);
            return (pmod & 8) ? colour + 4 * l : colour | 0x1000 | (l << 9);
        };
        auto xy = [&](u32 off, s32 vo) {
            put16(rc.b, off, static_cast<u16>(at(vo).x));
            put16(rc.b, off + 2, static_cast<u16>(at(vo).y));
        };
        // True with at most one corner outside the view. Bit 0x800 is then added for untextured
        // polygons and for direct sprite numbers, but not for slot textures or sprite polygons.
        bool inside2 = e.out - 2 < 0;
        if (q.a < 0) {
            // The factor is scale * 256 / depth in 16.16. With scale 2.0 at depth 500 it is 67108,
            // about 1.024, so a sprite of 32 x 16 comes out as 32 x 16 after the fractions are
            // dropped.
            i128 n = ((i128{v.sprite_scale} * 256 * (i128{256} << 16)) >> 32) << 32;
            s32 k = rdiv(n, e.depth);
            u32 entry = ss_sprite_entry(sprite);
            u32 size = mem_r16(entry + 2);
            put16(rc.b, 0, ctrl);
            xy(12, q.b);
            put16(rc.b, 8, mem_r16(entry));
            put16(rc.b, 10, size);
            put16(rc.b, 4, t.pmod);
            put16(rc.b, 6, fog_tex(t.pmod, entry));
            // A sprite polygon has no second corner. The place of corner B holds its scaled width
            // and height.
            put16(rc.b, 16, static_cast<u16>(cut((i128{(size >> 5) & 0x7FF} * k) >> 16)));
            put16(rc.b, 18, static_cast<u16>(cut((i128{size & 0xFF} * k) >> 16)));
        } else {
            s32 c = q.c < 0 ? -q.c - 8 : q.c;
            xy(12, q.a), xy(16, q.b), xy(20, c), xy(24, q.d);
            // A slot that holds sprite 0 has no texture, so such a polygon falls through to the
            // untextured case.
            if (t.tex > 0 || (t.tex < 0 && sprite != 0)) {
                u32 entry = ss_sprite_entry(sprite);
                u32 pmod = t.pmod | (t.tex > 0 && inside2 ? 0x800 : 0);
                put16(rc.b, 8, mem_r16(entry));
                put16(rc.b, 10, mem_r16(entry + 2));
                put16(rc.b, 4, pmod);
                put16(rc.b, 6, fog_tex(pmod, entry));
                put16(rc.b, 0, ctrl);
            } else {
                u32 pmod, colr;
                if (!e.back) {
                    pmod = t.pmod;
                    colr = t.colour;
                    s32 l = ref_level(e.depth);
                    if (l >= 0) {
                        // Each channel is faded in place, without shifting it down. Full green,
                        // 992, at level 7 gives 992 - 868 = 124, and the mask cuts that to 96,
                        // which is 3 in the green field. Level 0 also passes here and sets the top
                        // bit.
                        u32 o = 0x8000;
                        const u32 masks[3] = {0x1F, 0x3E0, 0x7C00};
                        for (u32 mk : masks) {
                            s32 ch = static_cast<s32>(t.colour & mk);
                            o |= static_cast<u32>(ch + ((-ch * l) >> 3)) & mk; // fog colour black
                        }
                        colr = o;
                    }
                } else {
                    // The back word holds the drawing mode in its upper half and the colour in its
                    // lower half. Fog is not applied to it.
                    pmod = t.back >> 16;
                    colr = t.back & 0xFFFF;
                }
                if (inside2) pmod |= 0x800;
                put16(rc.b, 4, pmod);
                put16(rc.b, 6, colr);
                // Uses the polygon's own control word, so bits taken from a slot do not reach an
                // untextured command.
                put16(rc.b, 0, t.ctrl | 0x1000);
            }
        }
        put16(rc.b, 28, static_cast<u16>(v.gbase + t.gouraud));
        cmds.push_back(rc);
    }
    return cmds;
}

// The bucket each command of a half's table is chained in.
std::map<u32, u32> buckets_of(u32 table) {
    // Each of the 512 entries holds the addresses of its first and last command, and links are
    // counted in 8 bytes from BASE for both halves. The walk ends at the stored last address and
    // not at a link value; the limit of 1000 keeps a broken chain from looping forever.
    std::map<u32, u32> out;
    for (u32 b = 0; b < 512; b++) {
        u32 c = mem_r32(table + 8 * b), last = mem_r32(table + 8 * b + 4);
        for (int n = 0; c != 0 && n < 1000; n++) {
            out[c] = b;
            if (c == last) break;
            c = BASE + 8u * mem_r16(c + SPE_OFF_LINK);
        }
    }
    return out;
}

// The commands written from start on match the reference: every field, the sort key and the
// bucket; the cursor ends behind them.
void expect_commands(u32 start, u32 cursor, u32 table, const std::vector<ref_cmd> &want,
                     const char *what) {
    SCOPED_TRACE(what);
    // Checking the cursor first settles the number of commands, so the loop below reads neither
    // too few nor any that were not written.
    ASSERT_EQ(cursor, start + 32 * static_cast<u32>(want.size()));
    std::map<u32, u32> bucket = buckets_of(table);
    for (size_t i = 0; i < want.size(); i++) {
        u32 c = start + 32 * static_cast<u32>(i);
        u8 got[32];
        mem_read(got, c, 32);
        for (u32 k = 0; k < 30; k++) {
            if (k == 2 || k == 3) continue; // the link belongs to the sort
            ASSERT_EQ(got[k], want[i].b[k]) << "command " << i << " byte " << k;
        }
        // The key is the biased depth without its low 3 bits, cut to 16 bits, so 256.0 plus 0x100
        // gives 0x0020.
        EXPECT_EQ(mem_r16(c + 30), static_cast<u16>(want[i].key_depth >> 3)) << i;
        // Must come before the lookup: operator[] would add a missing command with bucket 0 and
        // let it pass as one sorted there.
        ASSERT_TRUE(bucket.count(c)) << i;
        // Depths outside the buckets sort into the end buckets.
        s32 want_bucket = std::clamp(want[i].key_depth >> 19, 0, 511);
        // A bucket spans 8.0 units of depth, so 256.0 falls in bucket 32. The lower limit is
        // needed because a negative bias can push a near model below zero.
        EXPECT_EQ(bucket[c], static_cast<u32>(want_bucket)) << i;
    }
}

// A random rotation of 16.16 elements (from three random angles) and a translation mostly in
// front of the view.
void random_matrix(std::mt19937 &rng, s32 r[9], s32 t[3]) {
    // Three angles and the product of three rotations give an orthonormal matrix, so the model
    // keeps its size on every random turn.
    std::uniform_real_distribution<double> ang(-3.14159, 3.14159);
    double a = ang(rng), b = ang(rng), c = ang(rng);
    double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b), cc = std::cos(c),
           sc = std::sin(c);
    double m[9] = {cb * cc,
                   -cb * sc,
                   sb,
                   sa * sb * cc + ca * sc,
                   -sa * sb * sc + ca * cc,
                   -sa * cb,
                   -ca * sb * cc + sa * sc,
                   ca * sb * sc + sa * cc,
                   ca * cb};
    for (int i = 0; i < 9; i++) r[i] = static_cast<s32>(std::lround(m[i] * UNIT));
    // The range of z reaches beyond both depth limits, 32 and 1664, so that some models are partly
    // or wholly rejected.
    std::uniform_int_distribution<s32> xy(-400 * 65536, 400 * 65536), z(-40 * 65536, 1800 * 65536);
    t[0] = xy(rng), t[1] = xy(rng), t[2] = z(rng);
}

// Builds a model from the given generator alone, so a fixed seed repeats the same sequence of
// models. Vertices may repeat within a polygon, which also gives degenerate shapes.
model random_model(std::mt19937 &rng) {
    model m;
    std::uniform_int_distribution<int> nv(1, 48), np(0, 60), coord(-150 * 65536, 150 * 65536);
    int n = nv(rng);
    for (int i = 0; i < n; i++) m.verts.push_back({coord(rng), coord(rng), coord(rng)});
    std::uniform_int_distribution<int> vi(0, n - 1), pick(0, 99);
    const u16 pmods[4] = {0x10CC, 0x00EC, 0x10C0, 0x108C};
    // 0 appears twice to make untextured polygons more common, and -2 is the slot that
    // put_test_sprites fills.
    const s16 texes[5] = {0, 0, 1, 2, -2};
    int count = np(rng);
    for (int i = 0; i < count; i++) {
        poly q = quad(vi(rng), vi(rng), vi(rng), vi(rng));
        if (pick(rng) < 10) q.d = q.a;                        // a triangle
        if (pick(rng) < 15) q.c = static_cast<s16>(-q.c - 8); // the negative form of C
        attr t;
        t.flags = static_cast<s8>(pick(rng) % 3 - 1);
        // A may be negative only together with negative flags. With other flags the reference
        // would take it as a corner and look before the start of the vertex table.
        if (t.flags < 0 && pick(rng) < 30) q.a = -8; // a sprite polygon
        // The upper six bits are random too, which shows that only the low two choose the depth
        // mode.
        t.dmode = static_cast<u8>(pick(rng) % 4 | (pick(rng) & 0xFC));
        t.tex = texes[pick(rng) % 5];
        t.pmod = pmods[pick(rng) % 4];
        t.colour = static_cast<u16>(rng());
        t.gouraud = static_cast<u16>(rng());
        t.ctrl = static_cast<u16>(pick(rng) < 50 ? 4 : 0x12);
        t.back = static_cast<u32>(rng());
        m.polys.push_back(q);
        m.attrs.push_back(t);
    }
    return m;
}

// Sprites 1 and 2 and slot 1 are all that the random models name, so these entries must be in
// place before one is drawn.
void put_test_sprites(void) {
    put_sprite_entry(1, 0x10000, 32, 16, 0x0123);
    put_sprite_entry(2, 0x20000, 64, 40, 0x0456);
    mem_w16(ST_ss_tex_slots.addr + 4, 2); // slot 1: sprite 2 with a flip
    mem_w16(ST_ss_tex_slots.addr + 6, 0x0020);
}

TEST_F(SsModel, RandomModelsMatchTheReferenceOnBothProcessorsInEveryKindAndMargin) {
    std::mt19937 rng(47);
    put_test_sprites();
    int drawn = 0, commands = 0;
    for (int round = 0; round < 240; round++) {
        const int aspect = round % 3;
        // Starting a fresh picture each round rewinds both cursors and the alternation, which is
        // what makes the processor for each kind predictable.
        stage_state(aspect);
        model md = random_model(rng);
        // With the kind being round % 8, this gives bounds to exactly the models drawn by kinds 4
        // to 7.
        md.bounded = round % 8 >= 4;
        md.radius = 0x7FFFFFFF / 4; // never culled by the sphere test
        u32 addr = put_model(MODEL_AREA, md);
        s32 r[9], t[3];
        random_matrix(rng, r, t);
        put_matrix(r, t[0], t[1], t[2]);
        // Zeroed data also clears bit 7 of byte 30, so kind 6 draws at once whatever the phase of
        // the blank counter.
        mem_fill(OBJ_DATA, 0, 80);
        mem_w16(OBJ_DATA + 4, 0x0100);
        mem_w16(OBJ_DATA + 16, static_cast<u16>(0x0080 + round));
        mem_w16(OBJ_DATA + 28, static_cast<u16>(0x1800 + round));
        const s32 bias = (round % 5 - 2) * 0x00123450;
        const u32 kind = static_cast<u32>(round % 8);
        const u8 facing = kind == 2 || kind == 5 ? 0x89 : 0x8B;
        const bool to_slave = kind != 3 && kind != 7; // the first alternating model of a picture
        // The reference is taken before the drawing call, so nothing the call does to memory can
        // influence what is expected of it. A bias applies to kind 1 alone.
        ref_view v = view_of(ss_mtx_current(), facing, kind == 1 ? bias : 0, OBJ_DATA);
        std::vector<ref_cmd> want = ref_draw(v, md);
        switch (kind) {
        case 0: Ss_DrawModel(OBJ_DATA, addr); break;
        case 1: Ss_DrawModelBias(OBJ_DATA, addr, bias); break;
        case 2: Ss_DrawModelMirrored(OBJ_DATA, addr); break;
        case 3: Ss_DrawModelMaster(OBJ_DATA, addr); break;
        case 4: Ss_DrawModelScaled(OBJ_DATA, addr); break;
        case 5: Ss_DrawModelScaledMirrored(OBJ_DATA, addr); break;
        case 6: Ss_DrawModelCulled(OBJ_DATA, addr); break;
        default: ss_DrawModel_Culled(OBJ_DATA, addr); break;
        }
        SCOPED_TRACE(testing::Message() << "round " << round << " kind " << kind);
        if (to_slave) {
            expect_commands(SLAVE, ss_rd(SV_ss_cursor_slave), ST_ss_zbuckets_slave.addr, want,
                            "second CPU");
            // The other processor's cursor must not have moved, which shows that the model was
            // drawn once and by one side.
            EXPECT_EQ(ss_rd(SV_ss_cursor_master), MASTER_FIRST);
        } else {
            expect_commands(MASTER_FIRST, ss_rd(SV_ss_cursor_master), ST_ss_zbuckets_master.addr,
                            want, "master");
            EXPECT_EQ(ss_rd(SV_ss_cursor_slave), SLAVE);
        }
        // A failed ASSERT inside expect_commands leaves just that function, so the loop has to
        // stop itself.
        if (HasFatalFailure()) return;
        // The first 14 rounds also serve as fuzzing seeds with the round number as entry byte, so
        // the entry values 0 to 13 are covered; later ones are written every 40 rounds.
        if (round < 14 || round % 40 == 0) {
            u8 entry = static_cast<u8>(round < 14 ? round : kind);
            fuzz_seed_write("ss_model", "random" + std::to_string(round),
                            fuzz_input(entry, static_cast<u8>(round), md, r, t));
        }
        drawn += !want.empty();
        commands += static_cast<int>(want.size());
    }
    // Without these lower bounds the test would pass even if almost every model were rejected and
    // empty lists were compared.
    EXPECT_GT(drawn, 100);
    EXPECT_GT(commands, 1500);
}

// Screen corners of every vertex inside the view lie within a dot of the double projection.
TEST_F(SsModel, ProjectedCornersLieWithinADotOfTheDoubleProjection) {
    std::mt19937 rng(4747);
    int checked = 0;
    for (int round = 0; round < 200; round++) {
        stage_state(round % 3);
        model md;
        std::uniform_int_distribution<int> coord(-150 * 65536, 150 * 65536);
        for (int i = 0; i < 4; i++) md.verts.push_back({coord(rng), coord(rng), coord(rng)});
        md.polys = {quad(0, 1, 2, 3)};
        attr t;
        // Negative flags keep the quad from being culled by its winding, so random turns of either
        // facing are checked.
        t.flags = -1;
        md.attrs = {t};
        put_model(MODEL_AREA, md);
        s32 r[9], tr[3];
        random_matrix(rng, r, tr);
        put_matrix(r, tr[0], tr[1], tr[2]);
        Ss_DrawModelMaster(OBJ_DATA, MODEL_AREA);
        // Nothing was written for this model, so there are no corners to compare.
        if (ss_rd(SV_ss_cursor_master) == MASTER_FIRST) continue;
        for (int i = 0; i < 4; i++) {
            u32 tv = ST_ss_tverts_master.addr + 8 * static_cast<u32>(i);
            // A vertex outside the view may have had its position limited to 511, and a rejected
            // one has none, so neither can be compared with the exact projection.
            if (mem_rs32(tv) <= 0) continue;
            const vec3 &p = md.verts[static_cast<size_t>(i)];
            double e[3];
            for (int row = 0; row < 3; row++)
                e[row] = tr[row] / UNIT + (r[3 * row] * double(p.x) + r[3 * row + 1] * double(p.y) +
                                           r[3 * row + 2] * double(p.z)) /
                                              (UNIT * UNIT);
            // The same projection in floating point: focal length 256 and screen centre (160,
            // 112). The allowance of one dot covers the rounding down and the cleared low bits of
            // the depth.
            double X = 160 + e[0] * 256 / e[2], Y = 112 + e[1] * 256 / e[2];
            const u32 corner[4] = {SPE_OFF_XA, SPE_OFF_XB, SPE_OFF_XC, SPE_OFF_XD};
            u32 cmd = MASTER_FIRST + corner[i];
            EXPECT_NEAR(mem_rs16(cmd), X, 1.0) << round << " vertex " << i;
            EXPECT_NEAR(mem_rs16(cmd + 2), Y, 1.0) << round << " vertex " << i;
            checked++;
        }
    }
    // Many random quads fall outside the view, so the count proves that enough corners were really
    // compared.
    EXPECT_GT(checked, 200);
}

// --- Cases ---------------------------------------------------------------------------------------

// The transformed entry of a one-vertex model at view position (x, y, z).
struct tv_out {
    s32 depth;
    s16 x, y;
};
// Without polygons the drawing does nothing but transform the vertex, and the result is read
// straight from the master's table. The entry is patterned first to show whether a rejected vertex
// leaves its position untouched.
tv_out one_vertex(s32 x, s32 y, s32 z) {
    model md;
    md.verts = {{x, y, z}};
    md.polys = {};
    put_model(MODEL_AREA, md);
    put_translation(0, 0, 0);
    u32 tv = ST_ss_tverts_master.addr;
    mem_fill(tv, PATTERN, 8);
    Ss_DrawModelMaster(OBJ_DATA, MODEL_AREA);
    return {mem_rs32(tv), mem_rs16(tv + 4), mem_rs16(tv + 6)};
}

TEST_F(SsModel, ClipCodesMarginsAndTheDepthRange) {
    const s32 U = 0x10000, Z = 256 * U; // at depth 256.0 a unit is a dot
    struct {
        int aspect;
        s32 x, y, z;
        s32 depth;
        s16 sx, sy;
    } cases[] = {
        {1, 213 * U, 0, Z, Z, 373, 112},                  // margin 54: 213 < 214 is inside
        {1, 214 * U, 0, Z, -(Z | 8), 374, 112},           // 214: right
        {1, 400 * U, 0, Z, -(Z | 8), 511, 112},           // right, X limited to 511
        {0, -160 * U, 0, Z, Z, 0, 112},                   // the left edge is inside
        {0, -161 * U, 0, Z, -(Z | 4), -1, 112},           // one dot further: left
        {1, -215 * U, 0, Z, -(Z | 4), -55, 112},          // with margin 54
        {0, -700 * U, 0, Z, -(Z | 4), -511, 112},         // left, limited to -511
        {0, 0, 111 * U, Z, Z, 160, 223},                  // the bottom line is inside
        {0, 0, 112 * U, Z, -(Z | 2), 160, 224},           // below
        {0, 0, -113 * U, Z, -(Z | 1), 160, -1},           // above
        {0, 300 * U, 500 * U, Z, -(Z | 8 | 2), 460, 511}, // right and below
        {0, 0, 0, 0x200000, 0x200000, 160, 112},          // 32.0 is projected
        {0, 0, 0, 0x1FFFFF, 0, 0, 0},                     // 31.99 is not
        {0, 0, 0, 0x067FFFFF, 0x067FFFF0, 160, 112},      // just before the far limit
        {0, 0, 0, 0x06800000, 0, 0, 0},                   // at it
        {0, 0, 0, 0x01000009, 0x01000000, 160, 112},      // the low 4 bits cleared
    };
    for (const auto &c : cases) {
        stage_state(c.aspect);
        tv_out t = one_vertex(c.x, c.y, c.z);
        SCOPED_TRACE(testing::Message() << c.x / U << ", " << c.y / U << " at " << c.z);
        EXPECT_EQ(t.depth, c.depth);
        // Depth 0 means rejected, and then the position columns of the table do not apply.
        if (c.depth != 0) {
            EXPECT_EQ(t.x, c.sx);
            EXPECT_EQ(t.y, c.sy);
        } else {
            EXPECT_EQ(t.x, static_cast<s16>(0xA5A5)); // a rejected vertex leaves its position
        }
    }
    // The second limit marks a vertex 15 and the code of the sides replaces it.
    stage_state(0);
    ss_wr(SV_ss_depth_limit2, 0x01000000);
    EXPECT_EQ(one_vertex(0, 0, 0x01000000).depth, -(0x01000000 | 15));
    // 0x400000 is 64 dots below the centre, still on the screen, so code 15 stays. The next vertex
    // lies 512 dots to the right, and code 8 takes its place.
    EXPECT_EQ(one_vertex(0, 0x400000, 0x01000000).depth, -(0x01000000 | 15));
    EXPECT_EQ(one_vertex(0x2000000, 0, 0x01000000).depth, -(0x01000000 | 8));
}

// One polygon drawn by the master at 256.0 under a unit matrix; returns its command count.
u32 draw_one(const model &md, u8 kind_mirrored = 0) {
    // Counts from the master's cursor, so the caller must have started a fresh picture.
    put_model(MODEL_AREA, md);
    put_translation(0, 0, 256 * 0x10000);
    if (kind_mirrored) {
        // The mirrored kind alternates between the processors. Claim state 1 gives this model to
        // the master, so both branches can be counted on the same cursor.
        ss_render_set_claim_state(1);
        Ss_DrawModelMirrored(OBJ_DATA, MODEL_AREA);
    } else {
        Ss_DrawModelMaster(OBJ_DATA, MODEL_AREA);
    }
    return (ss_rd(SV_ss_cursor_master) - MASTER_FIRST) / 32;
}

TEST_F(SsModel, WindingBackFacesAndTheirColours) {
    put_test_sprites();
    const u16 FRONT = 0x801F, BACK = 0x83E0;
    // Rows that expect no command leave pmod and colr at zero, and the loop never reads them.
    struct {
        const char *what;
        bool back_facing;
        s8 flags;
        s16 tex;
        bool mirrored;
        u32 commands;
        u16 pmod, colr;
    } cases[] = {
        {"front, flags 0", false, 0, 0, false, 1, 0x00C0, FRONT},
        {"back, flags 0", true, 0, 0, false, 0, 0, 0},
        {"back, flags positive: back colours", true, 1, 0, false, 1, 0x00C0, BACK},
        {"back, flags negative: front colours", true, -1, 0, false, 1, 0x00C0, FRONT},
        {"back, mirrored: faces the viewer", true, 0, 0, true, 1, 0x00C0, FRONT},
        {"front, mirrored: culled", false, 0, 0, true, 0, 0, 0},
        {"textured back, flags positive", true, 1, 1, false, 1, 0x00C8, 0x0123},
        {"textured back, flags negative", true, -1, 1, false, 1, 0x00C8, 0x0123},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        stage_state(0);
        model md = c.back_facing ? two_sided(c.flags, 10) : textured_quad(10, 0);
        md.attrs[0].flags = c.flags;
        md.attrs[0].tex = c.tex;
        md.attrs[0].pmod = c.tex ? 0x00C8 : 0x00C0;
        md.attrs[0].colour = FRONT;
        md.attrs[0].ctrl = 4;
        // Drawing mode 0x00C0 in the upper half and the back colour in the lower, so a back face
        // differs from the front in colour alone.
        md.attrs[0].back = 0x00C00000u | BACK;
        ASSERT_EQ(draw_one(md, c.mirrored), c.commands);
        if (!c.commands) continue;
        const u32 cmd = MASTER_FIRST; // all four corners inside: 0x0800 added
        EXPECT_EQ(mem_r16(cmd + SPE_OFF_PMOD), c.pmod | 0x800);
        EXPECT_EQ(mem_r16(cmd + SPE_OFF_COLR), c.colr);
    }
    // A triangle (A = D) and a polygon whose C is stored negative are culled by their winding.
    struct {
        poly q;
        u32 commands;
    } shapes[] = {
        {quad(0, 1, 2, 0), 1},
        {quad(0, 2, 1, 0), 0}, // triangles both ways round
        {{0, 24, -16, 16}, 1}, // C stored as -16 (vertex 1): A, C, D = 0, 1, 2, the front
        {{0, 24, -24, 8}, 0},  // A, C, D = 0, 2, 1: the back
    };
    for (const auto &s : shapes) {
        stage_state(0);
        // All four shapes use the vertices of one quad, so a different result can come only from
        // how the polygon names them.
        model md = textured_quad(10, 0); // corners 0..3 wound to the front
        md.polys[0] = s.q;
        EXPECT_EQ(draw_one(md), s.commands)
            << s.q.a << " " << s.q.b << " " << s.q.c << " " << s.q.d;
    }
}

TEST_F(SsModel, DepthModesAndTheSpritePolygon) {
    put_test_sprites();
    model md;
    const s32 U = 0x10000;
    // Corner depths of 100, 200, 300 and 500 give each depth mode a different answer.
    md.verts = {{-10 * U, -10 * U, 100 * U},
                {-10 * U, 10 * U, 200 * U},
                {10 * U, 10 * U, 300 * U},
                {10 * U, -10 * U, 500 * U}};
    // The order counts: mode 3 comes right after mode 2 and so must repeat its 500.
    for (u8 mode : {0, 1, 2, 3}) {
        md.polys.push_back(quad(0, 1, 2, 3));
        attr t;
        t.dmode = mode;
        md.attrs.push_back(t);
    }
    md.polys.push_back({-8, 24, 0, 0}); // sprite polygon at vertex 3
    attr sp;
    sp.flags = -1;
    sp.tex = 1;
    sp.pmod = 0x0088;
    sp.ctrl = 1;
    md.attrs.push_back(sp);
    mem_w16(OBJ_DATA + 16, 0x0200); // sprite-polygon scale 2.0
    put_model(MODEL_AREA, md);
    put_translation(0, 0, 0);
    Ss_DrawModelMaster(OBJ_DATA, MODEL_AREA);
    ASSERT_EQ(ss_rd(SV_ss_cursor_master), MASTER_FIRST + 5 * 32);
    const s32 keys[5] = {275 * U, 100 * U, 500 * U, 500 * U, 500 * U};
    for (u32 i = 0; i < 5; i++)
        EXPECT_EQ(mem_r16(MASTER_FIRST + 32 * i + 30), static_cast<u16>(keys[i] >> 3)) << i;
    // The sprite polygon: at vertex 3's screen place, its size scaled by 2.0 x 256 / 500.
    u32 c = MASTER_FIRST + 4 * 32;
    // The offset is 10 * 256 / 500 = 5.12 dots. Integer division gives 5 both ways, so X is 165
    // and Y 107, and the check below takes one more off Y.
    const s32 X = 160 + 10 * 256 / 500, Y = 112 - 10 * 256 / 500;
    EXPECT_EQ(mem_rs16(c + SPE_OFF_XA), X);
    EXPECT_EQ(mem_rs16(c + SPE_OFF_YA), Y - 1); // -5.12 rounds down
    s32 k = ss_div64((s64{2 * 256} << 32), 500 * U);
    EXPECT_EQ(mem_r16(c + SPE_OFF_XB), (((0x0410 >> 5) & 0x7FF) * k) >> 16);
    EXPECT_EQ(mem_r16(c + SPE_OFF_YB), (16 * k) >> 16);
    EXPECT_EQ(mem_r16(c + SPE_OFF_CTRL), 0x1001);
    EXPECT_EQ(mem_r16(c + SPE_OFF_SRCA), 0x10000 / 8);
    // Depth 500 is 196 past the start of the fog, which is level 1, and in a lookup-table mode
    // that adds 4.
    EXPECT_EQ(mem_r16(c + SPE_OFF_COLR), 0x0123 + 4 * 1); // level 1 at depth 500
}

TEST_F(SsModel, FogOfTexturedAndUntexturedPolygons) {
    put_test_sprites();
    struct {
        s32 depth; // whole units
        u16 pmod;
        s16 tex;
        u16 colr;
    } cases[] = {
        {300, 0x0088, 1, 0x0123},                           // before the fog
        {304, 0x0088, 1, 0x0123},                           // level 0 where it starts
        {432, 0x0088, 1, 0x0123 + 4},                       // level 1
        {1200, 0x0088, 1, 0x0123 + 4 * 7},                  // level 7 from 1200 on
        {1300, 0x0088, 1, 0x0123 + 4 * 7},                  // lookup table 7 x 32 bytes on
        {1300, 0x00C0, 1, 0x0123 | 0x1000 | (7 << 9)},      // not a lookup-table mode
        {300, 0x00C0, 0, 0x7FFF},                           // untextured, no fog
        {1300, 0x00C0, 0, 0x8000 | 3 | 3 << 5 | 3 << 10},   // 31 - 31 * 7 / 8, rounded down
        {690, 0x00C0, 0, 0x8000 | 19 | 19 << 5 | 19 << 10}, // level 3: 31 - 93 / 8 rounded down
    };
    for (const auto &c : cases) {
        stage_state(0);
        // An untextured case passes 0 here, so the same quad serves both halves of the table.
        model md = textured_quad(1, c.tex);
        md.attrs[0].pmod = c.pmod;
        md.attrs[0].colour = 0x7FFF;
        put_model(MODEL_AREA, md);
        put_translation(0, 0, c.depth * 0x10000);
        Ss_DrawModelMaster(OBJ_DATA, MODEL_AREA);
        ASSERT_EQ(ss_rd(SV_ss_cursor_master), MASTER_FIRST + 32) << c.depth;
        EXPECT_EQ(mem_r16(MASTER_FIRST + SPE_OFF_COLR), c.colr) << c.depth << " " << c.pmod;
    }
    // A fog colour: each channel moves toward its own.
    stage_state(0);
    ss_wr(SV_ss_fog_red, 0x1F);
    ss_wr(SV_ss_fog_green, 0);
    ss_wr(SV_ss_fog_blue, 0x10 << 10);
    // At level 7 each channel covers 7/8 of the way: red 0 toward 31 gives 27, green 31 toward 0
    // gives 3 because the step rounds down, and blue 0 toward 16 gives 14.
    EXPECT_EQ(ss_dm_fog_colour(0x0000 | 0x1F << 5, 1300 << 16), 0x8000 | 27 | 3 << 5 | 14 << 10);
}

// The back-side marker of a back face whose depth ends in 0x00 is still a back marker.
TEST_F(SsModel, ABackFaceWhoseDepthEndsIn00TakesTheBackColours) {
    model md = two_sided(1, 10);
    md.attrs[0].back = 0x00C083E0u;
    put_model(MODEL_AREA, md);
    put_translation(0, 0, 0x01000000); // every corner at 256.0: depth 0x01000000
    Ss_DrawModelMaster(OBJ_DATA, MODEL_AREA);
    ASSERT_EQ(ss_rd(SV_ss_cursor_master), MASTER_FIRST + 32);
    // The marker is a byte of its own at offset 4 of the entry and must read 1 even though the low
    // byte of the depth is zero.
    EXPECT_EQ(mem_r8(ST_ss_pentries_master.addr + 4), 1);
    EXPECT_EQ(mem_r16(MASTER_FIRST + SPE_OFF_COLR), 0x83E0);
}

// --- Processors, jobs and phases
// -----------------------------------------------------------------------

TEST_F(SsModel, AlternationJobsAndTheHalvesOrderInOneBucket) {
    model md = textured_quad(10, 0);
    md.attrs[0].colour = 0x801F;
    put_model(MODEL_AREA, md);
    model m2 = textured_quad(10, 0);
    m2.attrs[0].colour = 0x83E0;
    put_model(MODEL_AREA + 0x400, m2);
    put_translation(0, 0, 0x01000000);
    std::vector<std::array<u32, 4>> hooks;
    // The lambda captures nothing, so it reaches the vector through a static pointer. The vector
    // ends with the test body, and TearDown removes the hook.
    static std::vector<std::array<u32, 4>> *s_hooks;
    s_hooks = &hooks;
    ss_draw_hook = [](u32 k, u32 d, u32 m, u32 e) { s_hooks->push_back({k, d, m, e}); };
    mem_w16(OBJ_DATA + 28, 0x1234);
    Ss_DrawModelBias(OBJ_DATA, MODEL_AREA, 0x100);    // second CPU
    Ss_DrawModel(OBJ_DATA, MODEL_AREA + 0x400);       // master
    Ss_DrawModelMaster(OBJ_DATA, MODEL_AREA + 0x400); // master, no alternation
    Ss_DrawModel(OBJ_DATA, MODEL_AREA);               // second CPU
    // Three of the four calls alternate, taking the state from 0 to 1, to 0 and to 1 again.
    // Ss_DrawModelMaster does not take a turn.
    EXPECT_EQ(ss_render_claim_state(), 1);
    ASSERT_EQ(hooks.size(), 4u);
    EXPECT_EQ(hooks[0], (std::array<u32, 4>{1, OBJ_DATA, MODEL_AREA, 0x100}));
    EXPECT_EQ(hooks[2][0], 3u);
    EXPECT_EQ(ss_rd(SV_ss_cursor_slave), SLAVE + 64);
    EXPECT_EQ(ss_rd(SV_ss_cursor_master), MASTER_FIRST + 64);
    // The job and its mailbox: routine, data, model, bias, facing, matrix.
    EXPECT_EQ(mem_r32(ST_ss_job.addr), 0x060457B8u);
    EXPECT_EQ(mem_r32(ST_ss_mailbox.addr), OBJ_DATA);
    // These values are of the last model given to the second CPU, the fourth call, and not of the
    // biased first one.
    EXPECT_EQ(mem_r32(ST_ss_mailbox.addr + 4), MODEL_AREA);
    // The facing byte 0x8B is stored sign-extended to 32 bits.
    EXPECT_EQ(mem_r32(ST_ss_mailbox.addr + 16), 0xFFFFFF8Bu);
    // The matrix starts at offset 20 of the mailbox, and 44 bytes further is its twelfth element,
    // the depth of the translation.
    EXPECT_EQ(mem_r32(ST_ss_mailbox.addr + 20 + 44), 0x01000000u);
    EXPECT_EQ(ss_rd(SV_ss_job_busy), 0);
    // The bias moved the first one's key only.
    EXPECT_EQ(mem_r16(SLAVE + 30), static_cast<u16>((0x01000000 + 0x100) >> 3));
    // 0x100 is far less than a bucket's span, so both keys, 0x0020 and 0, lie in bucket 32 and
    // their order there comes from the key.
    EXPECT_EQ(mem_r16(SLAVE + 32 + 30), static_cast<u16>(0x01000000 >> 3));
    // Equal depths: in the bucket the second CPU's commands come first, drawn under the master's.
    Ss_SpeLinkBuckets();
    std::vector<u32> order = ss_image::walk_list();
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[0], SLAVE); // the biased one is farther
    EXPECT_EQ(order[1], SLAVE + 32);
    EXPECT_EQ(order[2], MASTER_FIRST);
    EXPECT_EQ(order[3], MASTER_FIRST + 32);
    // Every picture starts with the second CPU; switches 0 and 1 silence kinds 0 and 3 after the
    // hook.
    Ss_SpeFrameStart();
    EXPECT_EQ(ss_render_claim_state(), 0);
    ss_render_switch[0] = 0;
    ss_render_switch[1] = 0;
    hooks.clear();
    Ss_DrawModel(OBJ_DATA, MODEL_AREA);
    Ss_DrawModelMaster(OBJ_DATA, MODEL_AREA);
    EXPECT_EQ(hooks.size(), 2u);
    // A model silenced by its switch does not take a turn either, so the next one would still go
    // to the second CPU.
    EXPECT_EQ(ss_render_claim_state(), 0);
    EXPECT_EQ(ss_rd(SV_ss_cursor_slave), SLAVE);
    EXPECT_EQ(ss_rd(SV_ss_cursor_master), MASTER_FIRST);
}

TEST_F(SsModel, PhaseObjectsOffScreenFlipTheirPhaseAndDrawOnAlternatePhases) {
    model md = textured_quad(10, 0);
    // The small radius lets the sphere test find the object out of view at x = 2000, which is what
    // sets off the phase change.
    md.bounded = true;
    md.radius = 20 * 0x10000;
    put_model(MODEL_AREA, md);
    mem_w16(OBJ_DATA + 4, 0x0100);
    struct {
        const char *what;
        u8 flag;
        u32 vblank;
        s32 x;       // view x of the object, whole units (at depth 256.0)
        bool master; // drawn by the master (the second alternating model)
        bool drawn;
        u8 flag_after;
        u16 toggle_after;
    } cases[] = {
        {"bit 7 clear: drawn at once, phase untouched", 0x00, 2, 0, true, true, 0x00, 0},
        {"in view on its phase", 0x80, 0, 0, true, true, 0x80, 0},
        {"in view, other phase", 0x81, 0, 0, true, false, 0x81, 0},
        {"phase 1 on vblank 2", 0x81, 2, 0, true, true, 0x81, 0},
        {"off screen: master flips the toggle", 0x80, 0, 2000, true, false, 0x81, 1},
        {"off screen: the second CPU leaves it", 0x80, 0, 2000, false, false, 0x81, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        stage_state(0);
        ss_wr(SV_ss_vblank_count, c.vblank);
        // The toggle is shared by all phase objects, so it is cleared for each case to make its
        // final value this object's doing.
        ss_wr(SV_ss_phase_toggle, 0);
        mem_w8(OBJ_DATA + 30, c.flag);
        put_translation(c.x * 0x10000, 0, 0x01000000);
        if (c.master) ss_render_set_claim_state(1);
        Ss_DrawModelCulled(OBJ_DATA, MODEL_AREA);
        u32 n = c.master ? ss_rd(SV_ss_cursor_master) - MASTER_FIRST
                         : ss_rd(SV_ss_cursor_slave) - SLAVE;
        EXPECT_EQ(n != 0, c.drawn);
        // An object out of view flips bit 0 of its flag whichever processor drew it, while the
        // shared toggle changes on the master alone. In view, both stay as they were.
        EXPECT_EQ(mem_r8(OBJ_DATA + 30), c.flag_after);
        EXPECT_EQ(ss_rd(SV_ss_phase_toggle), c.toggle_after);
    }
    // Back in view after the flip: drawn on every other phase of the blank counter.
    stage_state(0);
    mem_w8(OBJ_DATA + 30, 0x81);
    put_translation(0, 0, 0x01000000);
    int drawn = 0;
    for (u32 vb = 0; vb < 8; vb++) {
        ss_wr(SV_ss_vblank_count, vb);
        // The picture is not restarted inside this loop, so the cursor keeps growing and each call
        // is judged by how far it moved.
        u32 before = ss_rd(SV_ss_cursor_master);
        ss_DrawModel_Culled(OBJ_DATA, MODEL_AREA); // kind 7: no phase, always drawn in view
        // Claim state 1 sends the phase object to the master as well, so both calls can be
        // measured on one cursor.
        ss_render_set_claim_state(1);
        u32 mid = ss_rd(SV_ss_cursor_master);
        Ss_DrawModelCulled(OBJ_DATA, MODEL_AREA);
        EXPECT_EQ(mid - before, 32u);
        bool d = ss_rd(SV_ss_cursor_master) != mid;
        // The object's phase is 1 and bit 1 of the counter is the current phase, so it is drawn on
        // blanks 2, 3, 6 and 7.
        EXPECT_EQ(d, ((vb >> 1) & 1) == 1) << vb;
        drawn += d;
    }
    EXPECT_EQ(drawn, 4);
}

TEST_F(SsModel, TheSphereTest) {
    const s32 U = 0x10000;
    // The depth test includes the radius: 22 + 10 reaches the near limit of 32 and passes, and
    // 1673 - 10 is still short of 1664. Sideways the limit is 160 / 256 of the depth, which is 625
    // at depth 1000; aspect 1 widens it to about 835.
    struct {
        int aspect, release;
        s32 x, y, z, r;
        int seen;
    } cases[] = {
        {0, 0, 0, 0, 32 * U, 0, 1},          {0, 0, 0, 0, 31 * U, 0, 0},
        {0, 0, 0, 0, 22 * U, 10 * U, 1},     {0, 0, 0, 0, 1664 * U, 0, 0},
        {0, 0, 0, 0, 1673 * U, 10 * U, 1},   {0, 0, 625 * U, 0, 1000 * U, 0, 1},
        {0, 0, 626 * U, 0, 1000 * U, 0, 0},  // 5/8 of z
        {1, 0, 800 * U, 0, 1000 * U, 0, 1},  // widened by 428 / 320
        {0, 2, 5000 * U, 0, 1000 * U, 0, 1}, // release 2: nearly always passes
        {0, 0, -625 * U, 0, 1000 * U, 0, 1}, {0, 0, 0, 250 * U, 1000 * U, 0, 0}, // h = 0.25 z
        {0, 0, 0, 249 * U, 1000 * U, 0, 1},  {0, 0, 0, -260 * U, 1000 * U, 10 * U, 1},
    };
    for (const auto &c : cases) {
        stage_state(c.aspect);
        ss_release = c.release;
        EXPECT_EQ(ss_frustum_visible(c.x, c.y, c.z, c.r), c.seen)
            << c.x / U << " " << c.y / U << " " << c.z / U << " " << c.r / U;
    }
}

// --- Refused models
// ---------------------------------------------------------------------------------

TEST_F(SsModel, ModelsLargerThanTheBuffersAreRefusedWithOneWarningAndTouchNothing) {
    const s32 U = 0x10000;
    for (int which = 0; which < 2; which++) {
        ss_image::reset();
        stage_state(0);
        model md;
        // Each case goes one past a single limit, 513 vertices or 256 polygons, and keeps the
        // other count small, so each check is tried alone.
        int nv = which == 0 ? 513 : 16;
        for (int i = 0; i < nv; i++) md.verts.push_back({(i % 16) * U, (i / 16) * U, 0});
        int np = which == 0 ? 10 : 256;
        for (int i = 0; i < np; i++) {
            // The remainder keeps the corners inside the model when it has just 16 vertices, so
            // the polygon count is the only thing wrong with it.
            md.polys.push_back(quad(0, 1, 17 % nv, 16 % nv));
            md.attrs.push_back({});
            md.attrs.back().flags = -1;
        }
        put_model(MODEL_AREA, md);
        put_translation(0, 0, 256 * U);
        // Guards over the list, the buffers and buckets and what lies beyond them.
        mem_fill(0x060DC000u + 96, 0x5A, 0x060F0000u - 0x060DC000u - 96);
        std::vector<u8> before(0x060F0000u - 0x060DC000u);
        mem_read(before.data(), 0x060DC000u, static_cast<u32>(before.size()));
        std::string err = test_stderr_of([] {
            Ss_DrawModelMaster(OBJ_DATA, MODEL_AREA);
            Ss_DrawModelMaster(OBJ_DATA, MODEL_AREA);
            // Claim state 0 sends the third try to the second CPU, so the refusal is checked on
            // both processors.
            ss_render_set_claim_state(0);
            Ss_DrawModel(OBJ_DATA, MODEL_AREA);
        });
        std::vector<u8> after(before.size());
        mem_read(after.data(), 0x060DC000u, static_cast<u32>(after.size()));
        EXPECT_TRUE(before == after) << which;
        size_t first = err.find("is larger than the drawing's buffers");
        EXPECT_NE(first, std::string::npos) << err;
        // Three refused calls must give one warning between them, so a second match in the text is
        // an error.
        EXPECT_EQ(err.find("is larger than the drawing's buffers", first + 1), std::string::npos)
            << err;
    }
    // The largest model that fits draws.
    ss_image::reset();
    stage_state(0);
    model md;
    for (int i = 0; i < 512; i++) md.verts.push_back({(i % 16) * U, (i / 16) * U, 0});
    // The highest corner is 254 + 17 = 271, well inside the 512 vertices. Quads that run over the
    // end of a row of 16 are oddly shaped, but negative flags keep them from being culled.
    for (int i = 0; i < 255; i++) {
        md.polys.push_back(quad(i, i + 1, i + 17, i + 16));
        md.attrs.push_back({});
        md.attrs.back().flags = -1;
    }
    put_model(MODEL_AREA, md);
    put_translation(-100 * U, -30 * U, 512 * U);
    Ss_DrawModelMaster(OBJ_DATA, MODEL_AREA);
    EXPECT_EQ(ss_rd(SV_ss_cursor_master), MASTER_FIRST + 255 * 32);
    // The polygon table ends with a word of all ones. After 255 polygons it stands in entry 255,
    // so the limit leaves room for this end mark.
    EXPECT_EQ(mem_r32(ST_ss_pentries_master.addr + 8 * 255), 0xFFFFFFFFu);
}

// --- Drawn by the frame renderer -----------------------------------------------------------------

u16 shown_dot(int x, int y) {
    // The pitch counts dots and not bytes, and there is no range check, so callers must keep x and
    // y on the screen.
    u16 *fb = render_spe_display_fb(nullptr, nullptr);
    return fb[static_cast<size_t>(y) * SPE_FB_PITCH + static_cast<size_t>(x)];
}

TEST(SsModelPicture, TheCubeAndTheTexturedQuadShowWhereTheDoubleProjectionPutsThem) {
    scene_reset(0);
    scene_bge(0, 1);
    ss_frames_reset_for_test();
    ss_image::install();
    ss_release = 0;
    stage_state(0);
    // stage_state leaves the list full of the test pattern, which must not be drawn here. The
    // frame start is then run again, as the fill has wiped the head of the list as well.
    mem_fill(BASE, 0, 0xC000);
    Ss_SpeFrameStart();
    const u16 colours[6] = {0x801F, 0x83E0, 0xFC00, 0xFC1F, 0xFFE0, 0x83FF};
    const double S = 40, A = 0.6, B = 0.5; // half-size, turns about X and Y
    put_model(MODEL_AREA, cube(S, colours));
    const double ca = std::cos(A), sa = std::sin(A), cb = std::cos(B), sb = std::sin(B);
    // R = Rx(A) Ry(B)
    const double R[9] = {cb, 0, sb, sa * sb, ca, -sa * cb, -ca * sb, sa, ca * cb};
    s32 r[9];
    for (int i = 0; i < 9; i++) r[i] = static_cast<s32>(std::lround(R[i] * UNIT));
    const double T[3] = {-60, 0, 300};
    put_matrix(r, static_cast<s32>(T[0] * UNIT), 0, static_cast<s32>(T[2] * UNIT));
    Ss_DrawModelMaster(OBJ_DATA, MODEL_AREA);
    // A textured quad of 16 x 16 texels of one RGB colour, at depth 200 on the right.
    const u16 TEXEL = 0xA94A;
    // The texels lie 0x40000 past the start of the sprite memory at 0x05C00000, the address given
    // to the sprite entry below and well clear of the list copied there later.
    for (u32 i = 0; i < 16 * 16; i++) mem_w16(0x05C40000u + 2 * i, TEXEL);
    put_sprite_entry(1, 0x40000, 16, 16, 0);
    put_model(MODEL_AREA + 0x800, textured_quad(20, 1));
    put_translation(90 * 0x10000, 20 * 0x10000, 200 * 0x10000);
    Ss_DrawModelMaster(OBJ_DATA, MODEL_AREA + 0x800);
    Ss_SpeLinkBuckets();
    // The renderer draws from sprite memory, so the list is copied there after the buckets are
    // linked and before the frame is rendered.
    mem_copy(0x05C00000u, BASE, 0xC000);
    render_frame_immediate();

    // Repeats the turn, the shift and the projection in floating point, independently of the
    // matrix code under test.
    auto project = [&](double x, double y, double z, double *sx, double *sy) {
        double e[3];
        for (int i = 0; i < 3; i++)
            e[i] = R[3 * i] * x + R[3 * i + 1] * y + R[3 * i + 2] * z + T[i];
        *sx = 160 + e[0] * 256 / e[2];
        *sy = 112 + e[1] * 256 / e[2];
    };
    // Each face: its centre shows its colour when it faces the viewer; hidden faces show nowhere.
    const double normals[6][3] = {{-1, 0, 0}, {1, 0, 0},  {0, -1, 0},
                                  {0, 1, 0},  {0, 0, -1}, {0, 0, 1}};
    int shown = 0;
    for (int f = 0; f < 6; f++) {
        const double *n = normals[f];
        double c[3] = {n[0] * S, n[1] * S, n[2] * S};
        double e[3];
        for (int i = 0; i < 3; i++)
            e[i] = R[3 * i] * c[0] + R[3 * i + 1] * c[1] + R[3 * i + 2] * c[2] + T[i];
        double wn[3];
        for (int i = 0; i < 3; i++)
            wn[i] = R[3 * i] * n[0] + R[3 * i + 1] * n[1] + R[3 * i + 2] * n[2];
        // The eye is at the origin, so a face is seen when its turned normal points against the
        // line from the eye to its centre.
        bool facing = wn[0] * e[0] + wn[1] * e[1] + wn[2] * e[2] < 0;
        double sx, sy;
        project(c[0], c[1], c[2], &sx, &sy);
        bool seen_anywhere = false;
        // The inner break leaves one row; the flag in the outer condition ends the search.
        for (int y = 0; y < 224 && !seen_anywhere; y++)
            for (int x = 0; x < 320; x++)
                if (shown_dot(x, y) == colours[f]) {
                    seen_anywhere = true;
                    break;
                }
        if (facing) {
            EXPECT_EQ(shown_dot(static_cast<int>(sx), static_cast<int>(sy)), colours[f]) << f;
            shown++;
        } else {
            EXPECT_FALSE(seen_anywhere) << "hidden face " << f;
        }
    }
    // With this turn and place three faces of the cube point at the viewer, so a change in the
    // facing sum cannot pass unnoticed.
    EXPECT_EQ(shown, 3);
    // The cube's silhouette: the projected corners bound every cube dot to within a dot.
    double lo_x = 1e9, hi_x = -1e9;
    // The three low bits of i choose the signs, giving all eight corners of the cube.
    for (int i = 0; i < 8; i++) {
        double sx, sy;
        project(i & 1 ? S : -S, i & 2 ? S : -S, i & 4 ? S : -S, &sx, &sy);
        lo_x = std::min(lo_x, sx), hi_x = std::max(hi_x, sx);
    }
    for (int y = 0; y < 224; y++)
        for (int x = 0; x < 200; x++) {
            // Columns below 200 hold the cube but not the quad, whose left edge is near 249.
            u16 d = shown_dot(x, y);
            if (std::find(colours, colours + 6, d) != colours + 6) {
                EXPECT_GE(x, lo_x - 1.0);
                EXPECT_LE(x, hi_x + 1.0);
            }
        }
    // The quad: from (70, 0) to (110, 40) in view units at depth 200 (x 1.28 on screen).
    const double qx0 = 160 + 70 * 1.28, qx1 = 160 + 110 * 1.28, qy0 = 112 + 0 * 1.28,
                 qy1 = 112 + 40 * 1.28;
    EXPECT_EQ(shown_dot(static_cast<int>((qx0 + qx1) / 2), static_cast<int>((qy0 + qy1) / 2)),
              TEXEL);
    // The probes keep two dots away from the computed edges, inside and outside, so that a dot of
    // rounding cannot change the answer.
    EXPECT_EQ(shown_dot(static_cast<int>(qx0) + 2, static_cast<int>(qy0) + 2), TEXEL);
    EXPECT_EQ(shown_dot(static_cast<int>(qx1) - 2, static_cast<int>(qy1) - 2), TEXEL);
    EXPECT_NE(shown_dot(static_cast<int>(qx0) - 2, static_cast<int>(qy0) + 10), TEXEL);
    EXPECT_NE(shown_dot(static_cast<int>(qx1) + 2, static_cast<int>(qy0) + 10), TEXEL);
    EXPECT_NE(shown_dot(static_cast<int>(qx0) + 10, static_cast<int>(qy1) + 2), TEXEL);
}

} // namespace
