// The special stage's fixed-point math and matrix stack (see ss_math.h).
#include "special/ss_math.h"
#include "special/ss_registry.h"
#include "special/ss_store.h"
#include "special/ss_vars.h"

#include "host/log.h"
#include "host/mem.h"

#include <cstdio>

// --- Tables ----------------------------------------------------------------------------------

s32 ss_Math_SinTable(u32 angle) {
    return mem_rs16(ST_ss_sine_table.addr + 2 * ss_sine_entry(angle));
}
s32 ss_Math_CosTable(u32 angle) {
    return mem_rs16(SS_COSINE_VIEW + 2 * ss_sine_entry(angle));
}
s32 ss_Math_Sin(u32 angle) {
    return ss_Math_SinTable(angle) * 4;
}
s32 ss_Math_Cos(u32 angle) {
    return ss_Math_CosTable(angle) * 4;
}

void ss_Math_SinCosTable(u32 angle, s32 *sin_out, s32 *cos_out, u32 *offset_out) {
    u32 e = ss_sine_entry(angle);
    if (sin_out) *sin_out = mem_rs16(ST_ss_sine_table.addr + 2 * e);
    if (cos_out) *cos_out = mem_rs16(SS_COSINE_VIEW + 2 * e);
    if (offset_out) *offset_out = 2 * e;
}

void ss_Math_SinCos(u32 angle, s32 *sin_out, s32 *cos_out) {
    u32 e = ss_sine_entry(angle);
    if (sin_out) *sin_out = mem_rs16(ST_ss_sine_table.addr + 2 * e) * 4;
    if (cos_out) *cos_out = mem_rs16(SS_COSINE_VIEW + 2 * e) * 4;
}

// The arctangent of the smaller magnitude over the larger from the table, folded into its
// octant. The table address is masked as the console's was: a zero vector divides to
// 0x7FFFFFFF and lands on the word just before the table (the last sine entry).
u32 ss_Math_Atan2(s32 a, s32 b) {
    s32 ma = static_cast<s32>(0u - static_cast<u32>(a)); // negation wraps as the console's did
    s32 mb = static_cast<s32>(0u - static_cast<u32>(b));
    if (a >= 0) ma = a;
    if (b >= 0) mb = b;
    bool a_major = ma >= mb;
    s32 mn = a_major ? mb : ma;
    s32 mx = a_major ? ma : mb;
    s32 ratio = ss_div64(s64{mn} * 65536, mx);
    u32 at = (ST_ss_atan_table.addr + 2u * static_cast<u32>(ratio >> 4)) & 0x07FFFFFEu;
    u32 t = static_cast<u32>(s32{mem_rs16(at)});
    u32 r;
    if (a_major) {
        if (a >= 0)
            r = b >= 0 ? t : 0u - t;
        else
            r = b >= 0 ? 0x8000u - t : 0x8000u + t;
    } else {
        if (a >= 0)
            r = b >= 0 ? 0x4000u - t : 0xC000u + t;
        else
            r = b >= 0 ? 0x4000u + t : 0xC000u - t;
    }
    return r & 0xFFFFu;
}

u32 ss_Math_Atan2C(s32 a, s32 b) {
    return ss_Math_Atan2(a, b);
}

// --- Roots and lengths -----------------------------------------------------------------------

// The bit-pair restoring square root over the top `steps` bit pairs of v (v must be below
// 4^steps): each step brings down two bits, compares the remainder with four times the root so
// far plus one and appends one bit to the root.
static u32 isqrt_steps(u32 v, int steps) {
    u32 root = 0, rem = 0;
    for (int i = steps - 1; i >= 0; i--) {
        rem = (rem << 2) | ((v >> (2 * i)) & 3u);
        u32 trial = (root << 2) | 1u;
        root <<= 1;
        if (rem >= trial) {
            rem -= trial;
            root |= 1u;
        }
    }
    return root;
}

u32 ss_Math_Isqrt32(u32 v) {
    return isqrt_steps(v, 16);
}

u32 ss_Math_Isqrt(u32 v) {
    // A negative argument keeps its low ten bits only: the console routine chose its shortest
    // run for every argument below 1024, negative ones included.
    if (static_cast<s32>(v) < 0) return isqrt_steps(v & 0x3FFu, 5);
    if (v <= 1023) return isqrt_steps(v, 5);
    if (v <= 0xFFFF) return isqrt_steps(v, 8);
    return isqrt_steps(v, 16);
}

u32 ss_Math_Fsqrt(u32 v) {
    return ss_Math_Isqrt32(v) << 8;
}

static u32 sq16(s32 v) {
    s32 h = static_cast<s16>(v);
    return static_cast<u32>(h * h);
}

u32 ss_Math_Distance2D(s32 x1, s32 y1, s32 x2, s32 y2) {
    u32 u = static_cast<u32>(x2) - static_cast<u32>(x1);
    u32 v = static_cast<u32>(y2) - static_cast<u32>(y1);
    return ss_Math_Isqrt(sq16(static_cast<s32>(u)) + sq16(static_cast<s32>(v)));
}

u32 ss_Math_Length3D(s32 x, s32 y, s32 z) {
    return ss_Math_Isqrt(sq16(x) + sq16(y) + sq16(z));
}

s32 ss_Math_Length2DClamp(s32 x, s32 y, s32 limit) {
    u64 X = sq16(x), Y = sq16(y), L = sq16(limit);
    if (X >= L || Y >= L || X + Y >= L) return limit;
    return static_cast<s32>(ss_Math_Isqrt(static_cast<u32>(X + Y)));
}

s32 ss_Math_Length3DClamp(s32 x, s32 y, s32 z, s32 limit) {
    u64 X = sq16(x), Y = sq16(y), Z = sq16(z), L = sq16(limit);
    if (X >= L || Y >= L || Z >= L || X + Y + Z >= L) return limit;
    return static_cast<s32>(ss_Math_Isqrt(static_cast<u32>(X + Y + Z)));
}

s32 ss_Math_Normalize2DLen(s32 *x, s32 *y) {
    u32 s = static_cast<u32>(static_cast<u64>(s64{*x} * *x) >> 16) +
            static_cast<u32>(static_cast<u64>(s64{*y} * *y) >> 16);
    s32 len = static_cast<s32>(ss_Math_Isqrt32(s) << 8);
    *x = ss_div64(s64{*x} * 65536, len);
    *y = ss_div64(s64{*y} * 65536, len);
    return len;
}

s32 ss_Math_Normalize2D(s32 *x, s32 *y) {
    return ss_Math_Normalize2DLen(x, y);
}

s32 ss_Math_ReturnZero(void) {
    return 0;
}

// --- Matrix stack ----------------------------------------------------------------------------

u32 ss_mtx_current(void) {
    return ss_rd(SV_ss_mtx_ptr);
}

static void mtx_store_unit(u32 m) {
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 4; c++) ss_w32(ss_mtx_el(m, r, c), r == c ? 0x10000u : 0u);
}

void ss_Mtx_Init(void) {
    ss_wr(SV_ss_mtx_depth, 0);
    ss_wr(SV_ss_mtx_ptr, ST_ss_mtx_stack.addr);
    mtx_store_unit(ST_ss_mtx_stack.addr);
}

// Raises the depth and returns the slot the new top matrix goes to.
// Unlike the console, a push past the 40th slot stays on the top slot (the depth still counts
// every push, and pops move the pointer down only below that): a 41st slot would lie over the
// light record.
static u32 mtx_push_slot(void) {
    s32 depth = static_cast<s16>(ss_rd(SV_ss_mtx_depth) + 1);
    ss_wr(SV_ss_mtx_depth, static_cast<s16>(depth));
    u32 slot = ss_mtx_current() + SS_MTX_SLOT_SIZE;
    if (depth >= static_cast<s32>(SS_MTX_SLOT_COUNT) || slot > SS_MTX_TOP_SLOT) {
        v3d_warn_once("ss-mtx-overflow",
                      "ss_math: the matrix stack is full (depth %d); pushes stay on its top slot",
                      depth);
        slot = SS_MTX_TOP_SLOT;
    }
    ss_wr(SV_ss_mtx_ptr, slot);
    return slot;
}

void ss_Mtx_PushUnit(void) {
    mtx_store_unit(mtx_push_slot());
}

void ss_Mtx_Push(void) {
    u32 src = ss_mtx_current();
    u32 m[12];
    for (int i = 0; i < 12; i++) m[i] = mem_r32(src + 4u * i);
    u32 dst = mtx_push_slot();
    for (int i = 0; i < 12; i++) ss_w32(dst + 4u * i, m[i]);
}

void ss_Mtx_Pop(void) {
    s32 depth = ss_rd(SV_ss_mtx_depth);
    if (depth <= 0) return;
    depth--;
    ss_wr(SV_ss_mtx_depth, static_cast<s16>(depth));
    if (depth < static_cast<s32>(SS_MTX_SLOT_COUNT) - 1)
        ss_wr(SV_ss_mtx_ptr, ss_mtx_current() - SS_MTX_SLOT_SIZE);
}

// M <- M * R: columns i and j turn by the angle; the translation column stays.
static void mtx_rotate(u32 angle, int i, int j) {
    s32 sn = ss_Math_Sin(angle), cs = ss_Math_Cos(angle);
    u32 m = ss_mtx_current();
    for (int r = 0; r < 3; r++) {
        s32 p = mem_rs32(ss_mtx_el(m, r, i));
        s32 q = mem_rs32(ss_mtx_el(m, r, j));
        ss_w32(ss_mtx_el(m, r, i), static_cast<u32>(ss_fx_dot2(cs, p, sn, q)));
        ss_w32(ss_mtx_el(m, r, j), static_cast<u32>(ss_fx_dot2(cs, q, -sn, p)));
    }
}

void ss_Mtx_RotX(u32 angle) {
    mtx_rotate(angle, 1, 2);
}
void ss_Mtx_RotY(u32 angle) {
    mtx_rotate(angle, 2, 0);
}
void ss_Mtx_RotZ(u32 angle) {
    mtx_rotate(angle, 0, 1);
}

void ss_Mtx_Translate(s32 x, s32 y, s32 z) {
    u32 m = ss_mtx_current();
    for (int r = 0; r < 3; r++) {
        s32 d = ss_fx_dot3(x, mem_rs32(ss_mtx_el(m, r, 0)), y, mem_rs32(ss_mtx_el(m, r, 1)), z,
                           mem_rs32(ss_mtx_el(m, r, 2)));
        ss_w32(ss_mtx_el(m, r, 3), mem_r32(ss_mtx_el(m, r, 3)) + static_cast<u32>(d));
    }
}

void ss_Mtx_Scale(s32 sx, s32 sy, s32 sz) {
    u32 m = ss_mtx_current();
    const s32 s[3] = {sx, sy, sz};
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            ss_w32(ss_mtx_el(m, r, c),
                   static_cast<u32>(ss_fx_mul(s[c], mem_rs32(ss_mtx_el(m, r, c)))));
}

// Row r of the current matrix applied to the point at src, read afresh for every row as the
// console did; with_t adds the translation.
static u32 mtx_row_apply(u32 m, int r, u32 src, bool with_t) {
    s32 d = ss_fx_dot3(mem_rs32(ss_mtx_el(m, r, 0)), mem_rs32(src), mem_rs32(ss_mtx_el(m, r, 1)),
                       mem_rs32(src + 4), mem_rs32(ss_mtx_el(m, r, 2)), mem_rs32(src + 8));
    return (with_t ? mem_r32(ss_mtx_el(m, r, 3)) : 0u) + static_cast<u32>(d);
}

static void mtx_apply_points(u32 n, u32 src, u32 dst, bool with_t) {
    u32 m = ss_mtx_current();
    for (u32 k = 0; k < n; k++, src += 12, dst += 12) {
        ss_w32(dst + 8, mtx_row_apply(m, 2, src, with_t));
        ss_w32(dst + 4, mtx_row_apply(m, 1, src, with_t));
        ss_w32(dst + 0, mtx_row_apply(m, 0, src, with_t));
    }
}

void ss_Mtx_TransformPoints(u32 n, u32 src, u32 dst) {
    mtx_apply_points(n, src, dst, true);
}
void ss_Mtx_RotateVectors(u32 n, u32 src, u32 dst) {
    mtx_apply_points(n, src, dst, false);
}

void ss_Cache_Enable(void) {}
void ss_Cache_Disable(void) {}
u32 ss_Cache_ReadCcr(void) {
    return 1;
}

// --- Light and model shading -------------------------------------------------------------------

namespace {
constexpr u32 LR_TABLE = 0, LR_DIR = 4, LR_NORMAL = 16, LR_SHADES = 28;
// The shade words run to the scratch record behind the light record.
constexpr u32 LR_SHADE_MAX = (ST_ss_light_rec.size - LR_SHADES) / 2; // 474
} // namespace

void ss_Light_Set(u32 table, s32 length, s32 x, s32 y, s32 z) {
    s32 v[3] = {x, y, z};
    if (length != 0x10000)
        for (s32 &c : v) c = ss_div64(s64{c} * 65536, length);
    const u32 rec = ST_ss_light_rec.addr;
    ss_w32(rec + LR_TABLE, table);
    for (u32 k = 0; k < 3; k++) ss_w32(rec + LR_DIR + 4 * k, static_cast<u32>(v[k]));
}

void ss_Light_ShadeModel(u32 model) {
    const u32 rec = ST_ss_light_rec.addr;
    const u32 nv = mem_r32(model + 4);
    // Unlike the console, a model of more than 474 vertices is not shaded (one warning per
    // model): its shade words would run over the scratch record and what follows it.
    if (nv > LR_SHADE_MAX) {
        char key[40];
        std::snprintf(key, sizeof key, "ss-shade-size:%08X", model);
        v3d_warn_once(key,
                      "special stage: the model at 0x%08X has %u vertices, more than the %u the "
                      "shading has room for; it is not shaded",
                      model, nv, LR_SHADE_MAX);
        return;
    }
    const u32 m = ss_mtx_current();
    s32 r[9];
    for (u32 i = 0; i < 9; i++) r[i] = mem_rs32(m + 16 * (i / 3) + 4 * (i % 3));
    const u32 table = mem_r32(rec + LR_TABLE);
    const s64 lx = mem_rs32(rec + LR_DIR), ly = mem_rs32(rec + LR_DIR + 4),
              lz = mem_rs32(rec + LR_DIR + 8);
    const u32 normals = mem_r32(model + 20);
    for (u32 k = 0; k < nv; k++) {
        u32 n = normals + 12 * k;
        s32 nx = mem_rs32(n), ny = mem_rs32(n + 4), nz = mem_rs32(n + 8);
        s32 t[3];
        for (u32 row = 0; row < 3; row++)
            t[row] = ss_fx_dot3(r[3 * row], nx, r[3 * row + 1], ny, r[3 * row + 2], nz);
        for (u32 c = 0; c < 3; c++) ss_w32(rec + LR_NORMAL + 4 * c, static_cast<u32>(t[c]));
        u64 d =
            static_cast<u64>(lx * t[0]) + static_cast<u64>(ly * t[1]) + static_cast<u64>(lz * t[2]);
        s32 i = s32{static_cast<s16>(d >> 26)} + 62;
        if (i < 0) i = 0;
        ss_w16(rec + LR_SHADES + 2 * k, mem_r16(table + (static_cast<u32>(i) & 0x7Eu)));
    }
    const u32 n = 4 * mem_r32(model + 12);
    if (n == 0) return;
    const u32 polys = mem_r32(model + 8);
    const u32 ptr = ss_rd(SV_ss_gouraud_ptr);
    // Unlike the console, the colours stop at the end of SPE VRAM, where the gouraud tables
    // live: a polygon count from the stage's files would write on past the chip's memory. The
    // pointer still moves on by the whole count.
    const u32 at = ptr & MEM_MASK;
    const u32 room = at >= MEM_SPE_VRAM && at < MEM_SPE_VRAM + MEM_SPE_VRAM_SIZE
                         ? (MEM_SPE_VRAM + MEM_SPE_VRAM_SIZE - at) / 2
                         : 0;
    u32 count = n;
    if (count > room) {
        v3d_warn_once("ss-gouraud-room",
                      "special stage: the model at 0x%08X has %u polygons, more than the gouraud "
                      "tables hold from 0x%08X; the rest are not coloured",
                      model, mem_r32(model + 12), ptr);
        count = room;
    }
    for (u32 j = 0; j < count; j++) {
        s32 off = mem_rs16(polys + 2 * j);
        if (off < 0) off = -8 - off;
        ss_w16(ptr + 2 * j, mem_r16(rec + LR_SHADES + static_cast<u32>(off >> 2)));
    }
    ss_wr(SV_ss_gouraud_ptr, ptr + 2 * n);
}
