// The special stage's model drawing, draw kinds 0 to 7 (see ss_model.h).
#include "special/ss_image.h"
#include "special/ss_math.h"
#include "special/ss_model.h"
#include "special/ss_registry.h"
#include "special/ss_render.h"
#include "special/ss_store.h"
#include "special/ss_vars.h"

#include "host/log.h"
#include "host/mem.h"
#include "host/wrap.h"
#include "video/spe.h"

#include <cstdio>

namespace {

// Turns polygon models into depth-sorted drawing commands for the sprite chip. A drawing entry
// passes its hook and switch, then draws with the master's buffers or, when the alternation picks
// the second CPU, fills a job record that is copied to the mailbox and drawn with that processor's
// buffers before the entry returns. Both routes end in dm_pipeline, which projects the vertices,
// culls the polygons and gives them a depth, and writes commands at the processor's cursor. These
// passes hand data on through the work buffers named in ss_proc, so their order is fixed and the
// next model on that processor overwrites the buffers.
constexpr s32 SS_NEAR_LIMIT = s32{32} << 16; // 32.0
constexpr u32 SS_MATRIX_BYTES = 48;

// One processor's part of the drawing.
struct ss_proc {
    // 0 for the master, 1 for the second CPU; it selects the s_facing slot and, in proc_matrix,
    // where the matrix is read from.
    u32 index;
    u32 cursor; // address of its command cursor
    u32 bias;   // address of its depth bias
    // Projected vertices from vertex_pass: a depth word, then x and y as 16-bit words. Polygons
    // address them by byte offset, not by vertex number.
    u32 tverts;
    // Surviving polygons from polygon_pass, closed by an end marker that dm_cmd_pass stops at.
    u32 pentries;
    u32 (*insert)(u32 cmd, s32 depth);
};

constexpr ss_proc s_master = {0,
                              SV_ss_cursor_master.addr,
                              SV_ss_bias_master.addr,
                              ST_ss_tverts_master.addr,
                              ST_ss_pentries_master.addr,
                              ss_zsort_insert};
constexpr ss_proc s_slave = {1,
                             SV_ss_cursor_slave.addr,
                             SV_ss_bias_slave.addr,
                             ST_ss_tverts_slave.addr,
                             ST_ss_pentries_slave.addr,
                             Ss_ZSortInsertSlave};

int s_claim_turn;
// The winding taken as the front side, by ss_proc index. The value outlasts a model, so every
// route into dm_pipeline stores it first.
u8 s_facing[2] = {SS_FACING_NORMAL, SS_FACING_NORMAL};

// The second CPU's matrix is the copy in its mailbox.
u32 proc_matrix(const ss_proc &p) {
    // The mailbox holds the job record from its offset 4 on, without the routine word, so each job
    // offset is reduced by 4 here and in the slave routines.
    return p.index == 0 ? ss_mtx_current() : ST_ss_mailbox.addr + (SS_JOB_MATRIX - 4);
}

// Three rows of four words; the fourth word of a row is its translation, which puts the model's
// origin at byte offsets 12, 28 and 44.
struct mtx12 {
    s32 m[12];
};

mtx12 read_matrix(u32 a) {
    mtx12 r;
    for (u32 i = 0; i < 12; i++) r.m[i] = mem_rs32(a + 4 * i);
    return r;
}

// One row of the matrix applied to (x, y, z) with its translation.
s32 row_apply(const mtx12 &m, int row, s32 x, s32 y, s32 z) {
    const s32 *r = m.m + 4 * row;
    return wrap_add(r[3], ss_fx_dot3(r[0], x, r[1], y, r[2], z));
}

// Models that would overrun the work buffers are refused.
// Unlike the console, a model of more than 512 vertices or 255 polygons draws nothing (one
// warning per model): the console ran its transformed vertices into the next buffer and its
// polygon entries into the second CPU's.
bool model_fits(u32 model) {
    // The vertex test admits a full buffer, but the polygon test keeps one entry free because
    // polygon_pass writes an end marker behind the last one.
    u32 nv = mem_r32(model + SS_MODEL_NVERTS), np = mem_r32(model + SS_MODEL_NPOLYS);
    if (nv <= SS_TVERT_MAX && np < SS_PENTRY_MAX) return true;
    char key[40];
    std::snprintf(key, sizeof key, "ss-model-size:%08X", model);
    v3d_warn_once(
        key,
        "special stage: the model at 0x%08X (%u vertices, %u polygons) is larger than the "
        "drawing's buffers; it is not drawn",
        model, nv, np);
    return false;
}

// --- Vertex pass -------------------------------------------------------------------------------

// Returns the number of vertices inside the view and the depth range.
u32 vertex_pass(const ss_proc &p, u32 model, u32 verts) {
    const mtx12 m = read_matrix(proc_matrix(p));
    const s32 far = ss_rd(SV_ss_far_limit), lim2 = ss_rd(SV_ss_depth_limit2);
    const s64 focal = ss_rd(SV_ss_focal);
    const s32 margin = ss_view.margin;
    const u32 n = mem_r32(model + SS_MODEL_NVERTS);
    u32 kept = 0;
    for (u32 v = 0; v < n; v++) {
        u32 src = verts + SS_VERTEX_SIZE * v, dst = p.tverts + SS_TVERT_SIZE * v;
        s32 x = mem_rs32(src), y = mem_rs32(src + 4), z = mem_rs32(src + 8);
        s32 zv = row_apply(m, 2, x, y, z);
        // A depth word of 0 marks a vertex that cannot be projected, and polygon_pass drops any
        // polygon that uses it. Its x and y keep old contents. No usable vertex can store 0, since
        // its depth is at least 32.0.
        if (zv >= far || zv < SS_NEAR_LIMIT) {
            ss_w32(dst, 0);
            continue;
        }
        // Clears the low four bits of the depth to make room for the clip code stored with it.
        s32 zq = zv & ~15;
        // Depth and coordinates are both 16.16, so k carries focal / depth with 32 fraction bits
        // and the shift by 32 leaves whole dots. A row result of 64.0 at depth 128.0 gives half
        // the focal value.
        s32 k = ss_div64(focal * (s64{1} << 32), zq);
        s32 sx = static_cast<s32>((s64{row_apply(m, 0, x, y, z)} * k) >> 32);
        s32 sy = static_cast<s32>((s64{row_apply(m, 1, x, y, z)} * k) >> 32);
        s32 code = zq >= lim2 ? s32{SS_CLIP_FAR} : 0;
        s32 sxp = sx + 160;
        // Visible x runs from -margin to 319 + margin, counted from the left edge of the 320 game
        // dots: with a width of 400 the margin is 40 and the range is -40 to 359. A right or left
        // code replaces the far code set above, while the vertical codes are added to whatever is
        // there.
        if (sx >= margin + 160) {
            code = SS_CLIP_RIGHT;
            // Far-off positions are held to 511 either way, so the 16-bit store cannot wrap them
            // round to the other side.
            if (sxp > 511) sxp = 511;
        }
        if (sxp < -margin) {
            code = SS_CLIP_LEFT;
            if (sxp < -511) sxp = -511;
        }
        s32 syp = sy + 112;
        if (sy > 111) {
            code |= SS_CLIP_BELOW;
            if (syp > 511) syp = 511;
        }
        if (syp < 0) {
            code |= SS_CLIP_ABOVE;
            if (syp < -511) syp = -511;
        }
        ss_w16(dst + 4, static_cast<u16>(sxp));
        ss_w16(dst + 6, static_cast<u16>(syp));
        // The sign tells later passes whether the vertex is in view: positive is the plain depth,
        // negative is the negated depth with the clip code in its low bits.
        if (code != 0) {
            ss_w32(dst, 0u - static_cast<u32>(zq | code));
        } else {
            ss_w32(dst, static_cast<u32>(zq));
            kept++;
        }
    }
    // A result of 0 makes dm_pipeline drop the whole model, even when one of its polygons would
    // span the view.
    return kept;
}

// --- Polygon pass --------------------------------------------------------------------------------

s32 tv_depth(const ss_proc &p, s32 off) {
    return mem_rs32(p.tverts + static_cast<u32>(off));
}
s16 tv_x(const ss_proc &p, s32 off) {
    return mem_rs16(p.tverts + static_cast<u32>(off) + 4);
}
s16 tv_y(const ss_proc &p, s32 off) {
    return mem_rs16(p.tverts + static_cast<u32>(off) + 6);
}

void put_entry(u32 e, s32 depth, u8 side, s32 outside, u32 number) {
    ss_w32(e, static_cast<u32>(depth));
    ss_w8(e + SS_PENTRY_SIDE, side);
    // Stored less two so that the sign alone answers dm_cmd_pass: 0 or 1 vertices outside give a
    // negative byte, 2 or more do not.
    ss_w8(e + SS_PENTRY_OUT, static_cast<u8>(outside - 2));
    // The byte offset of the 8-byte polygon; doubled, it finds the attribute record. With at most
    // 255 polygons the largest value is 2032.
    ss_w16(e + SS_PENTRY_POLY, static_cast<u16>(number * 8));
}

// Fills the processor's polygon entries; returns how many.
u32 polygon_pass(const ss_proc &p, u32 model) {
    const u32 np = mem_r32(model + SS_MODEL_NPOLYS);
    const u32 polys = mem_r32(model + SS_MODEL_POLYS), attrs = mem_r32(model + SS_MODEL_ATTRS);
    const bool mirrored = s_facing[p.index] == SS_FACING_MIRRORED;
    u32 ne = 0;
    s32 prev = 0; // the depth of the last polygon whose depth was formed
    for (u32 i = 0; i < np; i++) {
        u32 poly = polys + SS_POLY_SIZE * i, attr = attrs + SS_ATTR_SIZE * i;
        s32 a = mem_rs16(poly), b = mem_rs16(poly + 2), c = mem_rs16(poly + 4),
            d = mem_rs16(poly + 6);
        s8 flags = mem_rs8(attr + SS_ATTR_FLAGS);
        u32 mode = mem_r8(attr + SS_ATTR_DMODE) & 3u;
        // Indexed by the entries kept so far, so dropped polygons leave no gaps.
        u32 e = p.pentries + SS_PENTRY_SIZE * ne;
        // A sprite polygon has only the one anchor vertex at B. It is kept even when that point is
        // outside the view, with the sign removed from its depth.
        if (flags < 0 && a < 0) { // sprite polygon at B
            s32 w = tv_depth(p, b);
            if (w == 0) continue;
            if (mode != 3) prev = static_cast<s32>(w < 0 ? 0u - static_cast<u32>(w) : w);
            put_entry(e, prev, 0, 0, i);
            ne++;
            continue;
        }
        // Depth modes: 0 averages the four vertices, 1 takes the nearest, 2 the farthest, and 3
        // reuses the depth of an earlier polygon. The start values suit the minimum, the maximum
        // and the sum.
        s32 acc = mode == 1 ? 0x7FFFFFFF : mode == 3 ? prev : 0;
        // A negative C still names a vertex: -8 stands for offset 0 and -24 for offset 16. The
        // sign also chooses the triangle used for the facing test below.
        s32 cv = c < 0 ? -c - 8 : c;
        const s32 order[4] = {a, b, d, cv};
        s32 outside = 0;
        u32 common = 15;
        bool skip = false;
        for (s32 off : order) {
            s32 w = tv_depth(p, off);
            if (w == 0) {
                skip = true;
                break;
            }
            if (w < 0) {
                outside++;
                w = static_cast<s32>(0u - static_cast<u32>(w));
            }
            // Keeps the clip bits shared by all four vertices. A vertex in view has zero low bits
            // and so clears them; what remains at the end means the whole polygon lies beyond one
            // limit.
            common &= static_cast<u32>(w);
            if (mode == 1 && w < acc) acc = w;
            if (mode == 2 && w > acc) acc = w;
            if (mode == 0) acc = wrap_add(acc, w);
        }
        if (skip) continue;
        if (mode == 0) acc >>= 2;
        // Stored before the clip and facing tests, so a polygon rejected by those still supplies
        // the depth for a following mode 3. One dropped for an unusable vertex does not.
        prev = acc;
        if (common != 0) continue;
        // The facing triangle is A, B, C, or A, C, D when C was stored negative.
        s32 pv = b, qv = cv;
        if (c < 0) pv = cv, qv = d;
        u32 dx1 = static_cast<u16>(tv_x(p, pv) - tv_x(p, a));
        u32 dy2 = static_cast<u16>(tv_y(p, qv) - tv_y(p, pv));
        u32 dy1 = static_cast<u16>(tv_y(p, pv) - tv_y(p, a));
        u32 dx2 = static_cast<u16>(tv_x(p, qv) - tv_x(p, pv));
        // Cross product of the two edges, with y growing downwards. For (0,0), (0,10), (10,10) it
        // is 0 * 0 - 10 * 10 = -100, which is a front side unless the model is mirrored.
        s32 cross =
            static_cast<s32>(static_cast<u32>(s32{static_cast<s16>(dx1)} * static_cast<s16>(dy2)) -
                             static_cast<u32>(s32{static_cast<s16>(dy1)} * static_cast<s16>(dx2)));
        bool front = (cross < 0) != mirrored;
        // Negative flags draw both sides with the front attributes, zero draws the front only, and
        // positive flags draw the back with its own draw mode and colour.
        if (flags < 0 || front) {
            put_entry(e, acc, 0, outside, i);
        } else if (flags == 0) {
            continue;
        } else {
            // Unlike the console, the back-side marker is always 1: the console stored the
            // depth's low byte there, so one back face in 256 took the front colours and fog.
            put_entry(e, acc, 1, outside, i);
        }
        ne++;
    }
    // Written even when nothing was kept, because dm_cmd_pass relies on the marker and not on a
    // count.
    ss_w32(p.pentries + SS_PENTRY_SIZE * ne, SS_PENTRY_END);
    return ne;
}

// --- Command pass
// ----------------------------------------------------------------------------------

void put_xy(u32 cmd, u32 off, const ss_proc &p, s32 v) {
    ss_w16(cmd + off, static_cast<u16>(tv_x(p, v)));
    ss_w16(cmd + off + 2, static_cast<u16>(tv_y(p, v)));
}

void dm_cmd_pass(const ss_proc &p, u32 data, u32 model) {
    const u32 polys = mem_r32(model + SS_MODEL_POLYS), attrs = mem_r32(model + SS_MODEL_ATTRS);
    const s64 focal = ss_rd(SV_ss_focal);
    const s32 bias = mem_rs32(p.bias);
    u32 cursor = mem_r32(p.cursor);
    for (u32 e = p.pentries; mem_r32(e) != SS_PENTRY_END; e += SS_PENTRY_SIZE) {
        const u32 cmd = cursor;
        const s32 depth = mem_rs32(e);
        const u32 num = mem_r16(e + SS_PENTRY_POLY);
        const u32 poly = polys + num, attr = attrs + 2 * num;
        const s32 a = mem_rs16(poly), b = mem_rs16(poly + 2), c = mem_rs16(poly + 4),
                  d = mem_rs16(poly + 6);
        const s16 tex = mem_rs16(attr + SS_ATTR_TEX);
        const u16 pmod = mem_r16(attr + SS_ATTR_PMOD);
        const u16 actrl = mem_r16(attr + SS_ATTR_CTRL);
        const bool inside2 = mem_rs8(e + SS_PENTRY_OUT) < 0;
        s32 sprite = tex;
        u16 ctrl = actrl;
        if (tex < 0) {
            // Texture -1 means slot 0, -3 means slot 2. The slot supplies the sprite number and
            // extra control bits.
            u32 slot = ST_ss_tex_slots.addr + SS_TEX_SLOT_SIZE * static_cast<u32>(-tex - 1);
            sprite = mem_r16(slot);
            ctrl = static_cast<u16>(ctrl | mem_r16(slot + 2));
        }
        ctrl = static_cast<u16>(ctrl | SPE_CTRL_JUMP);
        if (a < 0) { // sprite polygon
            s64 scale = s64{mem_rs16(data + 16)} * 256;
            // The whole-number product of scale and focal, moved up 32 bits so that dividing by
            // the 16.16 depth yields a 16.16 size factor. Scale 1.0 with focal 256 at depth 512.0
            // gives 0x8000, so a sprite 32 dots high is drawn 16 high.
            s64 n = ((scale * (focal * 65536)) >> 32) * (s64{1} << 32);
            s32 k = ss_div64(n, depth);
            u32 entry = ss_sprite_entry(sprite);
            u16 size = mem_r16(entry + 2);
            ss_w16(cmd + SPE_OFF_CTRL, ctrl);
            put_xy(cmd, SPE_OFF_XA, p, b);
            ss_w16(cmd + SPE_OFF_SRCA, mem_r16(entry));
            ss_w16(cmd + SPE_OFF_SIZE, size);
            ss_w16(cmd + SPE_OFF_PMOD, pmod);
            ss_dm_fog_textured(cmd, pmod, depth, entry);
            ss_w16(cmd + SPE_OFF_XB, static_cast<u16>((s64{(size >> 5) & 0x7FF} * k) >> 16));
            ss_w16(cmd + SPE_OFF_YB, static_cast<u16>((s64{size & 0xFF} * k) >> 16));
        } else {
            const s32 cv = c < 0 ? -c - 8 : c;
            put_xy(cmd, SPE_OFF_XA, p, a);
            put_xy(cmd, SPE_OFF_XB, p, b);
            put_xy(cmd, SPE_OFF_XC, p, cv);
            put_xy(cmd, SPE_OFF_XD, p, d);
            // A slot holding sprite 0 has no texture, so such a polygon falls through to the plain
            // colour branch, which also leaves out the slot's control bits.
            if (tex > 0 || (tex < 0 && sprite != 0)) {
                u32 entry = ss_sprite_entry(sprite);
                ss_w16(cmd + SPE_OFF_SRCA, mem_r16(entry));
                ss_w16(cmd + SPE_OFF_SIZE, mem_r16(entry + 2));
                u16 pm = pmod;
                if (tex > 0 && inside2) pm = static_cast<u16>(pm | 0x0800u);
                ss_w16(cmd + SPE_OFF_PMOD, pm);
                ss_dm_fog_textured(cmd, pm, depth, entry);
                ss_w16(cmd + SPE_OFF_CTRL, ctrl);
            } else {
                u16 pm, colr;
                // Only plain polygons have a separate back side; its colour is used as stored,
                // without fog.
                if (mem_r8(e + SS_PENTRY_SIDE) == 0) {
                    pm = pmod;
                    colr = ss_dm_fog_colour(mem_r16(attr + SS_ATTR_COLOUR), depth);
                } else {
                    pm = mem_r16(attr + SS_ATTR_BACK);
                    colr = mem_r16(attr + SS_ATTR_BACK + 2);
                }
                if (inside2) pm = static_cast<u16>(pm | 0x0800u);
                ss_w16(cmd + SPE_OFF_PMOD, pm);
                ss_w16(cmd + SPE_OFF_COLR, colr);
                ss_w16(cmd + SPE_OFF_CTRL, static_cast<u16>(actrl | SPE_CTRL_JUMP));
            }
        }
        ss_w16(cmd + SPE_OFF_GRDA,
               static_cast<u16>(mem_r16(data + 28) + mem_r16(attr + SS_ATTR_GOURAUD)));
        // The bias shifts only the sorting; fog and sprite size above use the true depth. The
        // command must be complete here except for its link and sort key, which the insertion
        // writes. A dropped command returns cmd - 32, so the next polygon reuses the same place.
        cursor = p.insert(cmd, wrap_add(depth, bias)) + SPE_CMD_SIZE;
    }
    ss_w32(p.cursor, cursor);
}

void dm_pipeline(const ss_proc &p, u32 data, u32 model, u32 verts) {
    if (!model_fits(model)) return;
    // Nothing is written to the list unless at least one vertex is in view.
    if (mem_r32(model + SS_MODEL_NVERTS) == 0 || vertex_pass(p, model, verts) == 0) return;
    polygon_pass(p, model);
    dm_cmd_pass(p, data, model);
}

// --- Scaled and culled models
// ------------------------------------------------------------------------

void scaled_draw(const ss_proc &p, u32 data, u32 model, u8 facing, s32 scale) {
    s_facing[p.index] = facing;
    // Clears a bias left behind by an earlier Ss_DrawModelBias on this processor.
    ss_w32(p.bias, 0);
    const u32 bound = mem_r32(model + SS_MODEL_VERTS);
    // For these models the vertex pointer leads to a bound record, radius first, with the vertices
    // behind it. The unscaled entries take the same pointer as the first vertex, so the two model
    // layouts are not interchangeable.
    const u32 verts = bound + SS_BOUND_SIZE;
    const u8 flag = mem_r8(data + 30);
    if (!(flag & 0x80)) {
        dm_pipeline(p, data, model, verts);
        return;
    }
    // With bit 7 set the object is handled only in its own phase, bit 0. A phase lasts two
    // vertical blanks: counts 4 and 5 are phase 0, 6 and 7 are phase 1.
    if (((ss_rd(SV_ss_vblank_count) >> 1) & 1u) != (flag & 1u)) return;
    const u32 m = proc_matrix(p);
    // The scale affects only the culling radius; any scaling of the vertices must already be in
    // the matrix.
    s32 r = static_cast<s32>((s64{scale} * mem_rs32(bound)) >> 16);
    if (ss_frustum_visible(mem_rs32(m + 12), mem_rs32(m + 28), mem_rs32(m + 44), r)) {
        dm_pipeline(p, data, model, verts);
        return;
    }
    // An object out of view is given the opposite of the last toggled phase, so objects culled on
    // the master one after another land in alternate phases.
    u16 inverted = static_cast<u16>(ss_rd(SV_ss_phase_toggle) ^ 1u);
    ss_w8(data + 30, static_cast<u8>((flag & 0xFEu) | (inverted & 1u)));
    if (p.index == 0) ss_wr(SV_ss_phase_toggle, inverted);
}

void job_copy_matrix(u32 job) {
    ss_copy(job + SS_JOB_MATRIX, ss_mtx_current(), SS_MATRIX_BYTES);
}

void run_big_job(u32 job, u32 busy) {
    // The busy byte covers only the copy into the mailbox. The drawing itself runs to its end in
    // this call.
    ss_w8(busy, 0xFF);
    ss_copy(ST_ss_mailbox.addr, job + 4, SS_MAILBOX_SIZE);
    ss_w8(busy, 0);
    // The routine word is compared as a number, never called; anything but the scaled routine's
    // address selects the plain one.
    if (mem_r32(job + SS_JOB_ROUTINE) == SS_ADDR_Ss_SlaveDrawModelScaled)
        Ss_SlaveDrawModelScaled(ST_ss_mailbox.addr);
    else
        Ss_SlaveDrawModel(ST_ss_mailbox.addr);
}

// Step 1 of the alternation: nonzero when this model goes to the second CPU.
bool claim_for_slave(void) {
    int turn = s_claim_turn;
    // The turn changes on every claim, even when a busy job sends the model to the master or the
    // model is later culled.
    s_claim_turn = turn ^ 1;
    return turn == 0 && ss_rd(SV_ss_job_busy) == 0;
}

void start_job(u32 routine, u32 data, u32 model, u8 facing) {
    const u32 job = ST_ss_job.addr;
    ss_w32(job + SS_JOB_ROUTINE, routine);
    ss_w32(job + SS_JOB_DATA, data);
    ss_w32(job + SS_JOB_MODEL, model);
    ss_w32(job + SS_JOB_FACING, static_cast<u32>(s32{static_cast<s8>(facing)}));
}

void alternating(u32 data, u32 model, s32 bias, u8 facing) {
    if (claim_for_slave()) {
        start_job(SS_ADDR_Ss_SlaveDrawModel, data, model, facing);
        ss_w32(ST_ss_job.addr + SS_JOB_BIAS, static_cast<u32>(bias));
        // The matrix is copied at claim time and must be in the record before run_big_job passes
        // it on.
        job_copy_matrix(ST_ss_job.addr);
        run_big_job(ST_ss_job.addr, SV_ss_job_busy.addr);
        return;
    }
    s_facing[0] = facing;
    ss_wr(SV_ss_bias_master, bias);
    dm_pipeline(s_master, data, model, mem_r32(model + SS_MODEL_VERTS));
}

void dm_scaled_post_job(u32 data, u32 model, u8 facing, s32 scale) {
    if (claim_for_slave()) {
        start_job(SS_ADDR_Ss_SlaveDrawModelScaled, data, model, facing);
        ss_w32(ST_ss_job.addr + SS_JOB_SCALE, static_cast<u32>(scale));
        job_copy_matrix(ST_ss_job.addr);
        run_big_job(ST_ss_job.addr, SV_ss_job_busy.addr);
        return;
    }
    scaled_draw(s_master, data, model, facing, scale);
}

// The hook first, then the family's switch (-1: none).
bool enter(u32 kind, u32 data, u32 model, u32 extra, int sw) {
    // Runs before the switch test, so the hook also hears of models whose family is switched off.
    // Those take no turn in the alternation.
    if (ss_draw_hook) ss_draw_hook(kind, data, model, extra);
    return sw < 0 || ss_render_switch[sw] != 0;
}

} // namespace

// --- Entries
// ---------------------------------------------------------------------------------------

void Ss_DrawModel(u32 data, u32 model) {
    if (enter(0, data, model, 0, 0)) alternating(data, model, 0, SS_FACING_NORMAL);
}

void Ss_DrawModelBias(u32 data, u32 model, s32 bias) {
    if (enter(1, data, model, static_cast<u32>(bias), -1))
        alternating(data, model, bias, SS_FACING_NORMAL);
}

void Ss_DrawModelMirrored(u32 data, u32 model) {
    if (enter(2, data, model, 0, -1)) alternating(data, model, 0, SS_FACING_MIRRORED);
}

void Ss_DrawModelMaster(u32 data, u32 model) {
    if (!enter(3, data, model, 0, 1)) return;
    s_facing[0] = SS_FACING_NORMAL;
    ss_wr(SV_ss_bias_master, 0);
    dm_pipeline(s_master, data, model, mem_r32(model + SS_MODEL_VERTS));
}

void Ss_DrawModelScaled(u32 data, u32 model) {
    // The object's scale word has 8 fraction bits: 0x0180 becomes 0x18000, or 1.5 in 16.16.
    if (enter(4, data, model, 0, 2))
        dm_scaled_post_job(data, model, SS_FACING_NORMAL, s32{mem_rs16(data + 4)} * 256);
}

void Ss_DrawModelScaledMirrored(u32 data, u32 model) {
    if (enter(5, data, model, 0, -1))
        dm_scaled_post_job(data, model, SS_FACING_MIRRORED, s32{mem_rs16(data + 4)} * 256);
}

void Ss_DrawModelCulled(u32 data, u32 model) {
    if (enter(6, data, model, 0, 3)) dm_scaled_post_job(data, model, SS_FACING_NORMAL, 0x10000);
}

// Draws on the master without taking a turn in the alternation, and ignores the phase flag at data
// + 30 that kind 6 obeys.
void ss_DrawModel_Culled(u32 data, u32 model) {
    if (!enter(7, data, model, 0, -1)) return;
    s_facing[0] = SS_FACING_NORMAL;
    ss_wr(SV_ss_bias_master, 0);
    const u32 bound = mem_r32(model + SS_MODEL_VERTS);
    const u32 m = ss_mtx_current();
    if (ss_frustum_visible(mem_rs32(m + 12), mem_rs32(m + 28), mem_rs32(m + 44), mem_rs32(bound)))
        dm_pipeline(s_master, data, model, bound + SS_BOUND_SIZE);
}

void Ss_SlaveDrawModel(u32 mailbox) {
    ss_wr(SV_ss_bias_slave, mem_rs32(mailbox + SS_JOB_BIAS - 4));
    // The facing was stored as a 32-bit word, high byte first, so its value is in the byte at + 3.
    s_facing[1] = mem_r8(mailbox + SS_JOB_FACING - 4 + 3);
    u32 model = mem_r32(mailbox + SS_JOB_MODEL - 4);
    dm_pipeline(s_slave, mem_r32(mailbox + SS_JOB_DATA - 4), model,
                mem_r32(model + SS_MODEL_VERTS));
}

void Ss_SlaveDrawModelScaled(u32 mailbox) {
    scaled_draw(s_slave, mem_r32(mailbox + SS_JOB_DATA - 4), mem_r32(mailbox + SS_JOB_MODEL - 4),
                mem_r8(mailbox + SS_JOB_FACING - 4 + 3), mem_rs32(mailbox + SS_JOB_SCALE - 4));
}

// --- Frustum and depth cue
// -------------------------------------------------------------------------

int ss_frustum_visible(s32 x, s32 y, s32 z, s32 r) {
    const s32 far = ss_rd(SV_ss_far_limit);
    // The depth range is widened by the radius at both ends, so a sphere that only touches the
    // range still counts as visible.
    if (z >= wrap_add(far, r) ||
        z < static_cast<s32>(static_cast<u32>(SS_NEAR_LIMIT) - static_cast<u32>(r)))
        return 0;
    const s32 f = static_cast<s32>((s64{r} * 0x11E39) >> 16);
    const s32 half = z >> 1;
    s32 w;
    if (ss_release == 2) {
        w = wrap_add(f, static_cast<s32>(20u * static_cast<u32>(half)));
    } else {
        // Half width at this depth: 5/8 of z plus about 1.118 times the radius. For z 160.0 and
        // radius 10.0 that is 100 + 11.18 = 111.18, and a 400-dot view widens it by 1.25 to about
        // 139.
        w = wrap_add(f, static_cast<s32>(5u * static_cast<u32>(half)) >> 2);
        if (ss_view.margin != 0) w = static_cast<s32>((s64{w} * ss_view.scale) >> 16);
    }
    // Negated in 64 bits because the wrapped sum can be the lowest 32-bit value, which has no
    // 32-bit negative.
    if (x > w || s64{x} < -s64{w}) return 0;
    const s32 h = wrap_add(f, static_cast<s32>((s64{half} * ss_rd(SV_ss_frustum_vscale)) >> 16));
    return -s64{h} <= y && y <= h;
}

s32 ss_dm_fog_level(s32 depth) {
    s32 d = (depth >> 16) - ss_rd(SV_ss_fog_start);
    if (d < 0) return -1;
    // With a scale of 2048, a point 100 units past the fog start gets 100 * 2048 >> 16 = 3. Nearer
    // than the start is -1, which ss_dm_fog_colour treats differently from level 0.
    s32 l = (s32{static_cast<s16>(d)} * ss_rd(SV_ss_fog_scale)) >> 16;
    return l < 7 ? l : 7;
}

void ss_dm_fog_textured(u32 cmd, u16 pmod, s32 depth, u32 entry) {
    s32 l = ss_dm_fog_level(depth);
    if (l < 0) l = 0;
    u16 colour = mem_r16(entry + SS_SPRITE_COLOUR);
    // With draw mode bit 3 set the colour word is a lookup table address in units of 8 bytes, so 4
    // per level moves on by one 32-byte table. Otherwise the level goes into bits 9 to 11: level 3
    // adds 0x0600.
    u32 colr = (pmod & 8u) ? colour + 4u * static_cast<u32>(l)
                           : (colour | 0x1000u | (static_cast<u32>(l) << 9));
    ss_w16(cmd + SPE_OFF_COLR, static_cast<u16>(colr));
}

u16 ss_dm_fog_colour(u16 colour, s32 depth) {
    s32 l = ss_dm_fog_level(depth);
    if (l < 0) return colour;
    const s32 fog[3] = {ss_rd(SV_ss_fog_red), ss_rd(SV_ss_fog_green), ss_rd(SV_ss_fog_blue)};
    const s32 mask[3] = {0x001F, 0x03E0, 0x7C00};
    u32 out = 0x8000;
    for (int c = 0; c < 3; c++) {
        s32 ch = colour & mask[c];
        // Channels are mixed in place, so the fog values must already sit at their channel's bit
        // position. Red 8 towards fog 24 at level 4 gives 8 + (16 * 4 >> 3) = 16. The mask removes
        // fractions that fall into the channel below; level 7 stops at seven eighths of the way.
        out |= static_cast<u32>(ch + (((fog[c] - ch) * l) >> 3)) & static_cast<u32>(mask[c]);
    }
    return static_cast<u16>(out);
}

// --- Alternation state
// -----------------------------------------------------------------------------

void ss_render_jobs_frame_start(void) {
    s_claim_turn = 0;
}

int ss_render_claim_state(void) {
    return s_claim_turn;
}

void ss_render_set_claim_state(int claim) {
    // Must be 0 or 1: claiming flips bit 0 and compares with 0, so a value of 2 would alternate
    // with 3 and never choose the second CPU.
    s_claim_turn = claim;
}
