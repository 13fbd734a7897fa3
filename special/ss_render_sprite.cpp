// The special stage's sprites and billboards, draw kinds 8 to 12 (see ss_sprite.h).
#include "special/ss_math.h"
#include "special/ss_model.h"
#include "special/ss_registry.h"
#include "special/ss_render.h"
#include "special/ss_runner.h"
#include "special/ss_sprite.h"
#include "special/ss_store.h"
#include "special/ss_vars.h"

#include "host/log.h"
#include "host/mem.h"
#include "video/spe.h"

#include <cstdio>

namespace {

// Billboards nearer than this are not drawn. The limit also keeps the depth that ss_billboard_body
// divides by well above zero.
constexpr s32 SS_NEAR_LIMIT = s32{32} << 16; // 32.0
constexpr s16 SS_SCALE_ONE = 0x100;          // 8.8
// The layer origin longs inside the register image (ss_work+0x160, +0x164).
constexpr u32 SS_LAYER_ORIGIN = ST_ss_bge_regs.addr + 0x80;

// The writers by console address.
constexpr u32 W_PLAIN = SS_ADDR_SprVtxPlain;
// The two scaled writers differ only in the far corner: this one ends on the part's last dot, the
// EXCL one a dot later, both before scaling.
constexpr u32 W_SCALED_INCL = SS_ADDR_SprVtxScaledIncl;
constexpr u32 W_SCALED_EXCL = SS_ADDR_SprVtxScaledExcl;
constexpr u32 W_DISTORTED_A = SS_ADDR_SprVtxDistortedA;
constexpr u32 W_DISTORTED_B = SS_ADDR_SprVtxDistortedB;
constexpr u32 W_ROTATED = SS_ADDR_SprVtxRotated;

// What a writer works on.
struct spr_vtx {
    // stream and ctrl are pointers because writers change them: the distorted writer moves the
    // stream on, the rotated one replaces the command code.
    u32 data, part, cmd;
    s32 x, y;
    u32 *stream; // the corner stream's position, carried across the parts of one draw
    u32 entry;   // the sprite-table long: texture address and size
    u16 *ctrl;
};

// Corners lie 4 bytes apart, X word then Y word, and coordinates keep their low 16 bits.
void put_corner(u32 cmd, u32 corner, s32 x, s32 y) {
    ss_w16(cmd + SPE_OFF_XA + 4 * corner, static_cast<u16>(x));
    ss_w16(cmd + SPE_OFF_XA + 4 * corner + 2, static_cast<u16>(y));
}

// Only corner 0 is written, from the part's unscaled offset.
void vtx_plain(const spr_vtx &v) {
    put_corner(v.cmd, 0, mem_rs16(v.part + SS_PART_X) + v.x, mem_rs16(v.part + SS_PART_Y) + v.y);
}

// Widths are stored in units of 8 dots, heights in dots: size 0x0420 is 32 by 32. The vertical
// scale acts on top of the horizontal one, so Y is multiplied by the product of two 8.8 values and
// shifted by 16 instead of 8.
void vtx_scaled(const spr_vtx &v, s32 e) {
    const s32 h_ = ss_rd(SV_ss_spr_hscale), v_ = ss_rd(SV_ss_spr_vscale);
    const u32 size = v.entry & 0xFFFFu;
    const s32 w = static_cast<s32>((size >> 5) & 0x7F8u), h = static_cast<s32>(size & 0xFFu);
    const s32 ox = mem_rs16(v.part + SS_PART_X), oy = mem_rs16(v.part + SS_PART_Y);
    const s64 vh = s64{v_} * h_;
    put_corner(v.cmd, 0, static_cast<s32>((s64{ox} * h_) >> 8) + v.x,
               static_cast<s32>((oy * vh) >> 16) + v.y);
    // Only the opposite corner is written besides corner 0. With ox -16, w 32 and a scale of
    // 0x200, corner 0 lies at -32 and this one at 30 for e = 0, or at 32 for e = 1.
    put_corner(v.cmd, 2, static_cast<s32>((s64{w + ox - 1 + e} * h_) >> 8) + v.x,
               static_cast<s32>((s64{h + oy - 1 + e} * vh) >> 16) + v.y);
}

// Every corner takes one stream record of X, Y and an 8.8 scale; X 10 with scale 0x180 gives 15.
// The part's offset and the sprite's position are added unscaled.
void vtx_distorted(const spr_vtx &v) {
    const s32 px = mem_rs16(v.part + SS_PART_X) + v.x, py = mem_rs16(v.part + SS_PART_Y) + v.y;
    for (u32 c = 0; c < 4; c++) {
        u32 r = *v.stream;
        s32 s = mem_rs16(r + 4);
        put_corner(v.cmd, c, ((mem_rs16(r) * s) >> 8) + px, ((mem_rs16(r + 2) * s) >> 8) + py);
        *v.stream = r + SS_CORNER_SIZE;
    }
}

// A 2.14 value times a whole number, as value x 4 x 65536 >> 32.
s32 mul214(s32 a, s32 b) {
    // The wide product keeps the fraction until the final shift, which rounds down: 0x2000 (0.5)
    // times 7 gives 3, times -7 gives -4.
    return static_cast<s32>((s64{a} * 4 * (s64{b} * 65536)) >> 32);
}

// The rotated writer keeps its working values to itself: the corner stream stays where the last
// distorted part left it.
void vtx_rotated(const spr_vtx &v) {
    *v.ctrl = static_cast<u16>((*v.ctrl & ~u16{SPE_CTRL_CODE_MASK}) | 2u);
    // The horizontal scale serves both axes here; the vertical one is not read.
    const s32 h_ = ss_rd(SV_ss_spr_hscale);
    const u32 pa = static_cast<u32>(-s32{mem_rs16(v.part + SS_PART_ANGLE)});
    const u32 oa = static_cast<u32>(-s32{mem_rs16(v.data + 26)});
    const s32 sp = ss_Math_SinTable(pa), cp = ss_Math_CosTable(pa);
    const s32 so = ss_Math_SinTable(oa), co = ss_Math_CosTable(oa);
    const s32 px = mem_rs16(v.part + SS_PART_X), py = mem_rs16(v.part + SS_PART_Y);
    const bool mirrored = (mem_r8(v.data + 30) & 0x40u) != 0;
    // Four corners at most: the command has room for four.
    for (u32 c = 0; c < 4; c++) {
        // The table holds pairs of byte offsets into the part, naming which words are a corner's X
        // and Y. A zero first byte ends the corners early.
        u32 t = ST_ss_rot_corners.addr + 2 * c;
        u8 ox = mem_r8(t);
        if (ox == 0) break;
        s32 X = mem_rs16(v.part + ox), Y = mem_rs16(v.part + mem_r8(t + 1));
        // The part is first turned about its own origin and then moved by its offset. The result
        // wraps to 16 bits before it is scaled.
        s32 sx = static_cast<s16>(mul214(cp, X) + mul214(sp, Y) + px);
        s32 sy = static_cast<s16>(mul214(cp, Y) - mul214(sp, X) + py);
        s32 rx = (sx * h_) >> 8, ry = (sy * h_) >> 8;
        // Mirroring comes after the part's turn and the scaling but before the object's turn, so
        // the object's angle itself is not reversed.
        if (mirrored) rx = -rx;
        // The sines are 2.14, so times 4 makes them 16.16 and the shift by 16 leaves whole dots.
        // The sum is formed in 64 bits.
        s32 cx = static_cast<s32>(((s64{so} * ry + s64{co} * rx) * 4) >> 16) + v.x;
        s32 cy = static_cast<s32>(((s64{co} * ry - s64{so} * rx) * 4) >> 16) + v.y;
        put_corner(v.cmd, c, cx, cy);
    }
}

// Runs the writer at the console address; 0 when there is none.
bool run_writer(u32 fn, const spr_vtx &v) {
    // The writer tables hold console addresses, so the address is matched here to the host routine
    // that stands for it.
    switch (fn) {
    case W_PLAIN: vtx_plain(v); return true;
    case W_SCALED_INCL: vtx_scaled(v, 0); return true;
    case W_SCALED_EXCL: vtx_scaled(v, 1); return true;
    case W_DISTORTED_A:
    case W_DISTORTED_B: vtx_distorted(v); return true;
    case W_ROTATED: vtx_rotated(v); return true;
    default: return false;
    }
}

// The draw hook sees the call even when the kind is switched off. A negative sw means the kind has
// no switch.
bool enter(u32 kind, u32 data, int sw) {
    if (ss_draw_hook) ss_draw_hook(kind, data, 0, 0);
    return sw < 0 || ss_render_switch[sw] != 0;
}

} // namespace

// Mode 0 needs ss_spr_vscale set by the caller, mode 1 sets both scales itself, and mode 2 needs
// both scales, the position and the depth set beforehand.
void ss_spr_parts(u32 data, u32 mode, u32 table) {
    if (mode != 2) {
        ss_wr(SV_ss_spr_hscale, mem_rs16(data + 22));
        if (mode == 1) ss_wr(SV_ss_spr_vscale, SS_SCALE_ONE);
    }
    u32 cursor = ss_rd(SV_ss_cursor_master);
    // The frame number at +20 picks a signed word from the table at def, and that word is the part
    // list's offset from def. Frame 2 reads def + 4; a word of 0x30 there puts the list at def +
    // 0x30.
    const u32 def = mem_r32(data + 44);
    const u32 list =
        def + static_cast<u32>(s32{mem_rs16(def + 2 * static_cast<u32>(s32{mem_rs16(data + 20)}))});
    u32 stream = mem_r32(data + 60);
    s32 x, y;
    if (mode == 0) {
        x = mem_rs32(data + 48) >> 16;
        y = mem_rs32(data + 52) >> 16;
    } else if (mode == 1) {
        // The distance from the layer origin is wrapped to -1024..1023, the nearest copy on a
        // layer 2048 dots wide: 1500 becomes -548. Y is not wrapped.
        s32 dx = static_cast<s32>(mem_r32(data + 48) - mem_r32(SS_LAYER_ORIGIN)) >> 16;
        x = ((dx + 0x400) & 0x7FF) - 0x400;
        y = static_cast<s32>(mem_r32(data + 52) - mem_r32(SS_LAYER_ORIGIN + 4)) >> 16;
    } else {
        x = ss_rd(SV_ss_bb_x);
        y = ss_rd(SV_ss_bb_y);
    }
    const s32 depth = mode == 2 ? ss_rd(SV_ss_bb_depth) : mem_rs32(data + 56);
    const u16 own = mem_r16(data + 18);
    u32 part = list;
    u32 n = 0;
    // A sprite number of zero or less ends the list.
    for (; mem_rs16(part + SS_PART_SPRITE) > 0; part += SS_PART_SIZE) {
        // Unlike the console, one draw reads at most 768 parts (the master's half), so that a
        // part list without its end cannot walk the loop through memory.
        if (n++ == SS_PART_MAX) {
            char key[40];
            std::snprintf(key, sizeof key, "ss-sprite-parts:%08X", list);
            v3d_warn_once(
                key,
                "special stage: the sprite parts at 0x%08X do not end within %u parts; the "
                "rest are not drawn",
                list, SS_PART_MAX);
            break;
        }
        const u32 cmd = cursor;
        const u32 entry = ss_sprite_entry(mem_rs16(part + SS_PART_SPRITE));
        const u32 tex = mem_r32(entry);
        const s8 low = mem_rs8(part + SS_PART_CTRL);
        u16 ctrl = static_cast<u16>(static_cast<u16>(s16{low}) | SPE_CTRL_JUMP);
        const u32 type = static_cast<u32>(low) & 15u;
        const u32 fn = mem_r32(table + 4 * type);
        const spr_vtx v = {data, part, cmd, x, y, &stream, tex, &ctrl};
        // The writer must stay the left operand: with the two swapped, no corners would be written
        // while tracing is off.
        if (!run_writer(fn, v) && ss_trace)
            v3d_log("special stage: sprite part type %u has no vertex writer (0x%08X)", type, fn);
        const u16 pmod = mem_r16(part + SS_PART_PMOD);
        u32 colr = own;
        // With this bit the colour comes from the sprite table, plus 4 per fog level and, if the
        // part asks for it, 32 per own bank. Base 0x40, level 3 and bank 2 give 0x8C. A negative
        // level adds nothing.
        if (pmod & 0x0800u) {
            colr = mem_r16(entry + SS_SPRITE_COLOUR);
            s32 l = ss_dm_fog_level(depth);
            if (l >= 0) colr += 4u * static_cast<u32>(l);
            if (mem_r8(part + SS_PART_BANK) != 0) colr += 32u * own;
        }
        // Stored only after the writer has run, since the rotated writer changes the code in ctrl.
        ss_w16(cmd + SPE_OFF_CTRL, ctrl);
        ss_w16(cmd + SPE_OFF_PMOD, pmod);
        ss_w16(cmd + SPE_OFF_COLR, static_cast<u16>(colr));
        ss_w32(cmd + SPE_OFF_SRCA, tex);
        ss_w16(cmd + SPE_OFF_GRDA, mem_r16(data + 28));
        // The next command goes behind the address the insert returns, which need not be taken as
        // cmd.
        cursor = ss_zsort_insert(cmd, depth) + SPE_CMD_SIZE;
    }
    ss_wr(SV_ss_cursor_master, cursor);
}

// The caller must have set ss_spr_hscale to the sprite's own scale, because the projection's scale
// is multiplied into it below.
void ss_billboard_body(u32 data) {
    ss_wr(SV_ss_spr_vscale, SS_SCALE_ONE);
    const u32 m = ss_mtx_current();
    const s32 tx = mem_rs32(m + 12), ty = mem_rs32(m + 28), tz = mem_rs32(m + 44);
    // The factor is 0.34375, and the test below doubles it and adds 128.0: at depth 256.0 a point
    // may lie up to 304.0 to the side. The height limit there is just under 256.0.
    s64 w = (s64{tz} * 0x58000000) >> 32;
    if (ss_view.margin != 0) w = (w * ss_view.scale) >> 16;
    const s64 h = (s64{tz} * 0x7FFFFFFF) >> 32;
    const s64 ax = tx < 0 ? -s64{tx} : tx, ay = ty < 0 ? -s64{ty} : ty;
    const bool seen = tz >= SS_NEAR_LIMIT && tz < ss_rd(SV_ss_far_limit) &&
                      ax <= 2 * w + 0x800000 && ay <= h + 0x800000;
    const u8 flag = mem_r8(data + 30);
    if (!seen) {
        // Bit 0 of the flag byte takes the flipped toggle and bit 7 marks the object unseen, so
        // 0x40 with a toggle going from 0 to 1 becomes 0xC1.
        u16 toggle = static_cast<u16>(ss_rd(SV_ss_phase_toggle) ^ 1u);
        ss_wr(SV_ss_phase_toggle, toggle);
        ss_w8(data + 30, static_cast<u8>((flag & 0xFEu) | (toggle & 1u) | 0x80u));
        return;
    }
    ss_w8(data + 30, static_cast<u8>(flag & 0x7Fu));
    // With ss_focal 256 and a depth of 512.0, k is 0x8000: the sprite is drawn at half size and a
    // point at X 100.0 lands on dot 50 + 160 = 210.
    const s32 k = ss_div64(s64{ss_rd(SV_ss_focal)} * (s64{1} << 32), tz);
    ss_wr(SV_ss_bb_depth, tz);
    ss_wr(SV_ss_spr_hscale,
          static_cast<s16>((s32{static_cast<s16>(k >> 8)} * ss_rd(SV_ss_spr_hscale)) >> 8));
    ss_wr(SV_ss_bb_x, static_cast<s32>((s64{tx} * k) >> 32) + 160);
    ss_wr(SV_ss_bb_y, static_cast<s32>((s64{ty} * k) >> 32) + 112);
    ss_spr_parts(data, 2, ST_ss_spr_writers_layer.addr);
}

// Mode 0 leaves the vertical scale alone, so it is set to 1.0 here; otherwise the value of an
// earlier draw would remain.
void Ss_DrawScreenSprite(u32 data) {
    if (!enter(8, data, 5)) return;
    ss_wr(SV_ss_spr_vscale, SS_SCALE_ONE);
    ss_spr_parts(data, 0, ST_ss_spr_writers_screen.addr);
}

void Ss_DrawScreenSpriteYScaled(u32 data) {
    // Kind 9 has no switch of its own, so only the hook is run.
    if (!enter(9, data, -1)) return;
    ss_wr(SV_ss_spr_vscale, mem_rs16(data + 24));
    ss_spr_parts(data, 0, ST_ss_spr_writers_screen.addr);
}

void Ss_DrawLayerSprite(u32 data) {
    if (enter(10, data, 4)) ss_spr_parts(data, 1, ST_ss_spr_writers_layer.addr);
}

void Ss_DrawBillboard(u32 data) {
    if (!enter(11, data, 6)) return;
    // The object's scale word at +22 is ignored by this kind; Ss_DrawBillboardScaled starts from
    // it instead.
    ss_wr(SV_ss_spr_hscale, SS_SCALE_ONE);
    ss_billboard_body(data);
}

void Ss_DrawBillboardScaled(u32 data) {
    if (!enter(12, data, 7)) return;
    ss_wr(SV_ss_spr_hscale, mem_rs16(data + 22));
    ss_billboard_body(data);
}
