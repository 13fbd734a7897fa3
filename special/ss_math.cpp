// The special stage's fixed-point math and matrix stack (see ss_math.h).
#include "special/ss_math.h"

#include "host/log.h"
#include "host/mem.h"
#include "special/ss_dispatch.h"
#include "special/ss_trk.h"
#include "special/ss_vars.h"

// --- Tables ----------------------------------------------------------------------------------

s32 Math_SinTable(u32 angle) {
    return mem_rs16(ST_ss_sine_table.addr + 2 * ss_sine_entry(angle));
}
s32 Math_CosTable(u32 angle) {
    return mem_rs16(SS_COSINE_VIEW + 2 * ss_sine_entry(angle));
}
s32 Math_Sin(u32 angle) {
    return Math_SinTable(angle) * 4;
}
s32 Math_Cos(u32 angle) {
    return Math_CosTable(angle) * 4;
}

void Math_SinCosTable(u32 angle, s32 *sin_out, s32 *cos_out, u32 *offset_out) {
    u32 e = ss_sine_entry(angle);
    if (sin_out) *sin_out = mem_rs16(ST_ss_sine_table.addr + 2 * e);
    if (cos_out) *cos_out = mem_rs16(SS_COSINE_VIEW + 2 * e);
    if (offset_out) *offset_out = 2 * e;
}

void Math_SinCos(u32 angle, s32 *sin_out, s32 *cos_out) {
    u32 e = ss_sine_entry(angle);
    if (sin_out) *sin_out = mem_rs16(ST_ss_sine_table.addr + 2 * e) * 4;
    if (cos_out) *cos_out = mem_rs16(SS_COSINE_VIEW + 2 * e) * 4;
}

// The arctangent of the smaller magnitude over the larger from the table, folded into its
// octant. The table address is masked as the console's was: a zero vector divides to
// 0x7FFFFFFF and lands on the word just before the table (the last sine entry).
u32 Math_Atan2(s32 a, s32 b) {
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

u32 Math_Atan2C(s32 a, s32 b) {
    return Math_Atan2(a, b);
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

u32 Math_Isqrt32(u32 v) {
    return isqrt_steps(v, 16);
}

u32 Math_Isqrt(u32 v) {
    // A negative argument keeps its low ten bits only: the console routine chose its shortest
    // run for every argument below 1024, negative ones included.
    if (static_cast<s32>(v) < 0) return isqrt_steps(v & 0x3FFu, 5);
    if (v <= 1023) return isqrt_steps(v, 5);
    if (v <= 0xFFFF) return isqrt_steps(v, 8);
    return isqrt_steps(v, 16);
}

u32 Math_Fsqrt(u32 v) {
    return Math_Isqrt32(v) << 8;
}

static u32 sq16(s32 v) {
    s32 h = static_cast<s16>(v);
    return static_cast<u32>(h * h);
}

u32 Math_Distance2D(s32 x1, s32 y1, s32 x2, s32 y2) {
    u32 u = static_cast<u32>(x2) - static_cast<u32>(x1);
    u32 v = static_cast<u32>(y2) - static_cast<u32>(y1);
    return Math_Isqrt(sq16(static_cast<s32>(u)) + sq16(static_cast<s32>(v)));
}

u32 Math_Length3D(s32 x, s32 y, s32 z) {
    return Math_Isqrt(sq16(x) + sq16(y) + sq16(z));
}

s32 Math_Length2DClamp(s32 x, s32 y, s32 limit) {
    u64 X = sq16(x), Y = sq16(y), L = sq16(limit);
    if (X >= L || Y >= L || X + Y >= L) return limit;
    return static_cast<s32>(Math_Isqrt(static_cast<u32>(X + Y)));
}

s32 Math_Length3DClamp(s32 x, s32 y, s32 z, s32 limit) {
    u64 X = sq16(x), Y = sq16(y), Z = sq16(z), L = sq16(limit);
    if (X >= L || Y >= L || Z >= L || X + Y + Z >= L) return limit;
    return static_cast<s32>(Math_Isqrt(static_cast<u32>(X + Y + Z)));
}

s32 Math_Normalize2DLen(s32 *x, s32 *y) {
    u32 s = static_cast<u32>(static_cast<u64>(s64{*x} * *x) >> 16) +
            static_cast<u32>(static_cast<u64>(s64{*y} * *y) >> 16);
    s32 len = static_cast<s32>(Math_Isqrt32(s) << 8);
    *x = ss_div64(s64{*x} * 65536, len);
    *y = ss_div64(s64{*y} * 65536, len);
    return len;
}

s32 Math_Normalize2D(s32 *x, s32 *y) {
    return Math_Normalize2DLen(x, y);
}

s32 Math_ReturnZero(void) {
    return 0;
}

// --- Matrix stack ----------------------------------------------------------------------------

u32 ss_mtx_current(void) {
    return sv_rd(SV_ss_mtx_ptr);
}

static void mtx_store_unit(u32 m) {
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 4; c++) ss_w32(ss_mtx_el(m, r, c), r == c ? 0x10000u : 0u);
}

void Mtx_Init(void) {
    sv_wr(SV_ss_mtx_depth, 0);
    sv_wr(SV_ss_mtx_ptr, SS_MTX_SLOTS);
    mtx_store_unit(SS_MTX_SLOTS);
}

// Raises the depth and returns the slot the new top matrix goes to.
// Unlike the console, a push past the 40th slot stays on the top slot (the depth still counts
// every push, and pops move the pointer down only below that): a 41st slot would lie over the
// light record.
static u32 mtx_push_slot(void) {
    s32 depth = static_cast<s16>(sv_rd(SV_ss_mtx_depth) + 1);
    sv_wr(SV_ss_mtx_depth, static_cast<s16>(depth));
    u32 slot = ss_mtx_current() + SS_MTX_SLOT_SIZE;
    if (depth >= static_cast<s32>(SS_MTX_SLOT_COUNT) || slot > SS_MTX_TOP_SLOT) {
        v3d_warn_once("ss_mtx_overflow",
                      "ss_math: the matrix stack is full (depth %d); pushes stay on its top slot",
                      depth);
        slot = SS_MTX_TOP_SLOT;
    }
    sv_wr(SV_ss_mtx_ptr, slot);
    return slot;
}

void Mtx_PushUnit(void) {
    mtx_store_unit(mtx_push_slot());
}

void Mtx_Push(void) {
    u32 src = ss_mtx_current();
    u32 m[12];
    for (int i = 0; i < 12; i++) m[i] = mem_r32(src + 4u * i);
    u32 dst = mtx_push_slot();
    for (int i = 0; i < 12; i++) ss_w32(dst + 4u * i, m[i]);
}

void Mtx_Pop(void) {
    s32 depth = sv_rd(SV_ss_mtx_depth);
    if (depth <= 0) return;
    depth--;
    sv_wr(SV_ss_mtx_depth, static_cast<s16>(depth));
    if (depth < static_cast<s32>(SS_MTX_SLOT_COUNT) - 1)
        sv_wr(SV_ss_mtx_ptr, ss_mtx_current() - SS_MTX_SLOT_SIZE);
}

// M <- M * R: columns i and j turn by the angle; the translation column stays.
static void mtx_rotate(u32 angle, int i, int j) {
    s32 sn = Math_Sin(angle), cs = Math_Cos(angle);
    u32 m = ss_mtx_current();
    for (int r = 0; r < 3; r++) {
        s32 p = mem_rs32(ss_mtx_el(m, r, i));
        s32 q = mem_rs32(ss_mtx_el(m, r, j));
        ss_w32(ss_mtx_el(m, r, i), static_cast<u32>(ss_fx_dot2(cs, p, sn, q)));
        ss_w32(ss_mtx_el(m, r, j), static_cast<u32>(ss_fx_dot2(cs, q, -sn, p)));
    }
}

void Mtx_RotX(u32 angle) {
    mtx_rotate(angle, 1, 2);
}
void Mtx_RotY(u32 angle) {
    mtx_rotate(angle, 2, 0);
}
void Mtx_RotZ(u32 angle) {
    mtx_rotate(angle, 0, 1);
}

void Mtx_Translate(s32 x, s32 y, s32 z) {
    u32 m = ss_mtx_current();
    for (int r = 0; r < 3; r++) {
        s32 d = ss_fx_dot3(x, mem_rs32(ss_mtx_el(m, r, 0)), y, mem_rs32(ss_mtx_el(m, r, 1)), z,
                           mem_rs32(ss_mtx_el(m, r, 2)));
        ss_w32(ss_mtx_el(m, r, 3), mem_r32(ss_mtx_el(m, r, 3)) + static_cast<u32>(d));
    }
}

void Mtx_Scale(s32 sx, s32 sy, s32 sz) {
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

void Mtx_TransformPoints(u32 n, u32 src, u32 dst) {
    mtx_apply_points(n, src, dst, true);
}
void Mtx_RotateVectors(u32 n, u32 src, u32 dst) {
    mtx_apply_points(n, src, dst, false);
}

void Cache_Enable(void) {}
void Cache_Disable(void) {}
u32 Cache_ReadCcr(void) {
    return 1;
}
