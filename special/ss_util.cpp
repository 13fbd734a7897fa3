// The special stage's small shared routines (see ss_util.h).
#include "special/ss_util.h"

#include "host/mem.h"
#include "special/ss_bge.h"
#include "special/ss_dispatch.h"
#include "special/ss_math.h"
#include "special/ss_pending.h"
#include "special/ss_stage.h"
#include "special/ss_trk.h"
#include "special/ss_vars.h"

// --- Random generator ------------------------------------------------------------------------

void Rand_Seed(void) {
    sv_wr(SV_ss_rand_state, 0xDEAD0BADu);
}

s32 Rand_Next(void) {
    u32 x = sv_rd(SV_ss_rand_state);
    x = (x << 17) | (x >> 15);
    x = (x + 1u) * 0x0D81A52Bu;
    sv_wr(SV_ss_rand_state, x);
    return static_cast<s32>(x);
}

// --- Distances and vectors -------------------------------------------------------------------

// Object data offsets of the position.
constexpr u32 OBJ_X = 48;

// The 64-bit sum of the squared wrapping differences of two triples (at most 3 * 2^62).
static u64 sum_sq(const s32 d[3]) {
    u64 s = 0;
    for (int k = 0; k < 3; k++) s += static_cast<u64>(s64{d[k]} * d[k]);
    return s;
}

u32 Obj_WithinRange(u32 a, u32 b, s32 limit) {
    s32 d[3];
    for (u32 k = 0; k < 3; k++)
        d[k] = static_cast<s32>(mem_r32(a + OBJ_X + 4 * k) - mem_r32(b + OBJ_X + 4 * k));
    s32 q = static_cast<s32>(static_cast<u32>(sum_sq(d) >> 32));
    return limit >= q ? 1u : 0u;
}

void Mtx_TransformPoint(const s32 in[3], s32 out[3]) {
    u32 m = ss_mtx_current();
    s32 x = in[0], y = in[1], z = in[2];
    s32 r[3];
    for (int row = 0; row < 3; row++) {
        s32 d = ss_fx_dot3(mem_rs32(ss_mtx_el(m, row, 0)), x, mem_rs32(ss_mtx_el(m, row, 1)), y,
                           mem_rs32(ss_mtx_el(m, row, 2)), z);
        r[row] = static_cast<s32>(mem_r32(ss_mtx_el(m, row, 3)) + static_cast<u32>(d));
    }
    for (int k = 0; k < 3; k++) out[k] = r[k];
}

u32 Vec_UnitTowardDist(const s32 from[3], const s32 to[3], s32 out[3]) {
    s32 d[3];
    for (int k = 0; k < 3; k++)
        d[k] = static_cast<s32>(static_cast<u32>(to[k]) - static_cast<u32>(from[k]));
    u64 s = sum_sq(d);
    u32 hi = Math_Isqrt(static_cast<u32>(s >> 32));
    u32 lo = Math_Isqrt(static_cast<u32>(s));
    s32 len = static_cast<s32>((hi << 16) | (lo & 0xFFFFu));
    for (int k = 0; k < 3; k++) out[k] = ss_div64(s64{d[k]} * 65536, len);
    return hi;
}

void Vec_UnitToward(const s32 from[3], const s32 to[3], s32 out[3]) {
    Vec_UnitTowardDist(from, to, out);
}

// --- Angles ----------------------------------------------------------------------------------

u32 Angle_TurnToward(u32 current, u32 target, s32 step) {
    u32 cur = current & 0xFFFFu, tgt = target & 0xFFFFu;
    if (cur == tgt) return cur;
    u32 d;
    bool down;
    if (cur < tgt) {
        d = tgt - cur;
        down = d > 0x7FFFu;
    } else {
        d = cur - tgt;
        down = d <= 0x7FFFu;
    }
    if (static_cast<s32>(d) < step) return tgt;
    u32 r = down ? cur - static_cast<u32>(step) : cur + static_cast<u32>(step);
    return static_cast<u32>(s32{static_cast<s16>(r)});
}

s32 Angle_Diff(u32 a, u32 b) {
    return static_cast<s16>(b - a);
}

// --- Copy and fill ---------------------------------------------------------------------------

void Mem_Copy8(u32 *src, u32 *dst, u32 count) {
    u32 s = *src, d = *dst;
    for (u32 i = 0; i < count; i++) ss_w8(d + i, mem_r8(s + i));
    *src = s + count;
    *dst = d + count;
}

void Mem_Copy16(u32 *src, u32 *dst, u32 count) {
    u32 s = *src, d = *dst;
    for (u32 i = 0; i < count; i++) ss_w16(d + 2 * i, mem_r16(s + 2 * i));
    *src = s + 2 * count;
    *dst = d + 2 * count;
}

void Mem_Copy32(u32 *src, u32 *dst, u32 count) {
    u32 s = *src, d = *dst;
    for (u32 i = 0; i < count; i++) ss_w32(d + 4 * i, mem_r32(s + 4 * i));
    *src = s + 4 * count;
    *dst = d + 4 * count;
}

void Mem_Fill8(u32 *dst, u32 value, u32 count) {
    u32 d = *dst;
    for (u32 i = 0; i < count; i++) ss_w8(d + i, static_cast<u8>(value));
    *dst = d + count;
}

void Mem_Fill16(u32 *dst, u32 value, u32 count) {
    u32 d = *dst;
    for (u32 i = 0; i < count; i++) ss_w16(d + 2 * i, static_cast<u16>(value));
    *dst = d + 2 * count;
}

void Mem_Fill32(u32 *dst, u32 value, u32 count) {
    u32 d = *dst;
    for (u32 i = 0; i < count; i++) ss_w32(d + 4 * i, value);
    *dst = d + 4 * count;
}

// --- Colour blends ---------------------------------------------------------------------------

// w eighths of the way from colour a to colour b per channel; green and blue keep their masks,
// red is the bare sum (it cannot pass 31 for w up to 8).
static u32 blend8(u32 a, u32 b, u32 w) {
    u32 iw = 8u - w;
    u32 red = ((a & 0x1Fu) * iw + (b & 0x1Fu) * w) >> 3;
    u32 green = (((a & 0x3E0u) * iw + (b & 0x3E0u) * w) >> 3) & 0x3E0u;
    u32 blue = (((a & 0x7C00u) * iw + (b & 0x7C00u) * w) >> 3) & 0x7C00u;
    return red | green | blue;
}

void Pal_Blend(u32 groups, u32 dst, u32 to, u32 from, u32 weight) {
    u32 w = weight & 0xFFFFu;
    u32 n = 4u * groups;
    for (u32 i = 0; i < n; i++) {
        u32 a = mem_r16(from + 2 * i), b = mem_r16(to + 2 * i);
        ss_w16(dst + 2 * i, static_cast<u16>(blend8(a, b, w)));
    }
}

void Pal_BuildFade(u32 table, u32 target) {
    for (u32 k = 1; k <= 7; k++)
        for (u32 j = 0; j < 16; j++) {
            u32 s = mem_r16(table + 32 * (k - 1) + 2 * j);
            u32 t = mem_r16(target);
            ss_w16(table + 32 * k + 2 * j, static_cast<u16>(blend8(s, t, k) | 0x8000u));
        }
}

// --- Background set-up ---------------------------------------------------------------------

constexpr u16 BGE_DISPLAY_ON = 0x8000;

void Bge_InitRotParamBufs(void) {
    ss_copy(ST_ss_rot_a.addr, ST_ss_rot_default.addr, ROTP_SIZE);
    ss_copy(ST_ss_rot_b.addr, ST_ss_rot_default.addr, ROTP_SIZE);
}

void Bge_SetupStage(u32 flags) {
    const u32 vram = MEM_BGE_VRAM | 0x20000000u;
    ss_fill(vram, 0, MEM_BGE_VRAM_SIZE);
    memw_note_range(vram, MEM_BGE_VRAM_SIZE);
    const u32 regs = ST_ss_bge_regs.addr;
    ss_copy(regs, ST_ss_bge_default.addr, SS_BGE_REGS_SIZE);
    ss_w8(regs + 1, mem_r8(regs + 1) | mem_r8(st_at(ST_ss_bge_res_table, flags & 7)));
    ss_copy(SS_BGE_REGS_CHIP, regs, SS_BGE_REGS_SIZE);
    memw_note_range(SS_BGE_REGS_CHIP, SS_BGE_REGS_SIZE);
    Bge_InitRotParamBufs();
    u32 stage = static_cast<u32>(static_cast<s32>(sv_rd(SV_ss_stage_no)));
    ss_call(mem_r32(st_at(ST_ss_bg_loaders, stage)), 0);
    ss_bg_build_fog_rows();
}

void Bge_DisplayOn(void) {
    const u32 regs = ST_ss_bge_regs.addr;
    ss_w16(regs, mem_r16(regs) | BGE_DISPLAY_ON);
}

void Bge_DisplayOff(void) {
    const u32 regs = ST_ss_bge_regs.addr;
    u16 w = static_cast<u16>(mem_r16(regs) & ~BGE_DISPLAY_ON);
    ss_w16(regs, w);
    ss_w16(SS_BGE_REGS_CHIP, w);
}
