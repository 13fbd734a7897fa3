// The special stage's jointed figures: the pose step with its blends, the per-tick set-up of
// light and part lists, the skeleton drawers, the model-set morphs and the face sequences.
#include "special/ss_course.h"
#include "special/ss_figure.h"
#include "special/ss_math.h"
#include "special/ss_model.h"
#include "special/ss_obj.h"
#include "special/ss_store.h"
#include "special/ss_tween.h"
#include "special/ss_util.h"
#include "special/ss_vars.h"

#include "host/log.h"
#include "host/mem.h"
#include "host/wrap.h"

#include <bit>

namespace {

// 1.0 in 16.16 fixed point, so 21 * U is 0x150000.
constexpr s32 U = 0x10000;
constexpr s32 FIGURE_LIFT = 21 * U; // every figure's root stands 21.0 above its position
// Root offsets of the partner figures, used by ss_skel_bc: x is lowered by 6.0, and the negated z
// is raised by 8.0.
constexpr s32 PARTNER_BACK = 6 * U;
constexpr s32 PARTNER_FRONT = 8 * U;
// The test is "greater than", so the one-piece form turns solid from 0xB0000, which is 11.0.
constexpr u32 ONE_PIECE_SPEED = 0xAFFFF; // above it the one-piece form stops flickering
constexpr u32 CHAIN_MAX = 24;            // chained animations one pose step follows at most
constexpr u32 SEQ_JUMPS_MAX = 8;         // sequence jumps one face tick follows at most
// The sequence word that starts a random wait. Any other negative word jumps to another sequence.
constexpr s16 FACE_WAIT = -3;
// The model-set tables of the partners run on from the player's (its sets 5 and 6).
constexpr u32 MORPH_SETS_WEXLY = ST_ss_model_sets.addr + 5 * SS_MORPH_SIZE;
constexpr u32 MORPH_SETS_DRUMMLET = ST_ss_model_sets.addr + 6 * SS_MORPH_SIZE;

// Process lifetime: the negative request has been logged.
int s_negative_logged;

u32 kind_of(u32 data) {
    return mem_r8(data + SS_FD_KIND);
}
u32 pose_of(u32 data) {
    return mem_r32(data + SS_FD_POSE);
}
// The top bit of the byte marks the pose kind as applied and must be masked off before the rest
// serves as a table index.
u32 set_of(u32 figure) {
    return mem_r8(figure + SS_FIG_POSE_KIND) & 0x7Fu;
}
// The blend and morph shift: log2 of an even nonzero length, else 0.
u32 length_shift(u32 length) {
    // Counts trailing zero bits, which is the true log2 for powers of two alone: 8 gives 3, but 12
    // gives 2, so a length of 12 moves by a quarter of the distance per tick. Odd lengths give 0,
    // the whole distance at once.
    return (length != 0 && (length & 1) == 0) ? static_cast<u32>(std::countr_zero(length)) : 0;
}
// The frame for tick index i of a key table (each key serves two ticks).
u32 key_frame(u32 keys, s32 i) {
    // The even part of the tick index is already the byte offset of a 16-bit key: ticks 4 and 5
    // both read byte 4, the third key. The key itself is a signed offset from the start of the
    // table.
    return keys + static_cast<u32>(mem_rs16(keys + static_cast<u32>(i & ~1)));
}
// Whether the frame holds axis a (0 Z, 1 Y, 2 X) of part k.
bool frame_has(u32 mode, u32 k, u32 a) {
    // Mode 0 frames store three angles per part. Other modes drop X, except for the root part when
    // bit 7 is set. ss_skel_parts15 repeats this rule when it reads the angles and must agree with
    // it.
    return mode == 0 || a < 2 || (k == 0 && (mode & 0x80) != 0);
}

// Copies a frame into the pose buffer in three-angle form; returns its first angle word.
u32 read_frame(u32 frame, u32 pose) {
    const u32 flags = mem_r8(frame + SS_FRAME_ROOT_FLAGS);
    const u32 mode = mem_r8(frame + SS_FRAME_MODE);
    // The drawers read the frame's packed angles directly, so they need this mode to know how many
    // words each part has.
    ss_wr(SV_ss_pose_flags, static_cast<u8>(mode));
    u32 p = frame + SS_FRAME_DATA;
    for (u32 k = 0; k < 3; k++) {
        s32 v = 0;
        // Components whose flag bit is clear are not stored in the frame, so the read position
        // advances for present ones alone and absent ones become 0.
        if (flags & (1u << k)) v = mem_rs32(p), p += 4;
        ss_ws32(pose + SS_POSE_ROOT + 4 * k, v);
    }
    // The returned address points into the frame, not into the pose buffer. The unpacked copy is
    // kept so that a later blend has a full pose to start from.
    const u32 angles = p;
    if (mode == 0) {
        ss_copy(pose + SS_POSE_ANGLES, p, 2 * SS_POSE_WORDS);
        return angles;
    }
    for (u32 k = 0; k < SS_FIG_PARTS; k++) {
        const u32 dst = pose + SS_POSE_ANGLES + 6 * k;
        for (u32 a = 0; a < 3; a++) {
            s32 v = 0;
            if (frame_has(mode, k, a)) v = mem_rs16(p), p += 2;
            ss_ws16(dst + 2 * a, v);
        }
    }
    return angles;
}

// ss_Light_Set with the chosen shade table and direction slot.
void model_light(u32 data, u32 table, u32 slot) {
    ss_Light_Set(table, mem_rs32(data + SS_FD_SCALE), mem_rs32(slot), mem_rs32(slot + 4),
                 mem_rs32(slot + 8));
}

// The light index by the node type: the darker tables lit for the stage's inner node types.
u32 light_index(s32 type) {
    // Types above 64 fold back by 60, so 90 to 98 count as 30 to 38, and 103 and 104 as 43 and 44.
    if (type > 64) type -= 60;
    const bool inner = (type >= 30 && type <= 38) || type == 43 || type == 44;
    if (!inner) return 0;
    const u32 stage = ss_rd(SV_ss_stage_no) & 0xFFu;
    // Inner nodes take light 3 on stage numbers 0 and 1, light 2 on 2 and 3, and light 1 from 4
    // on.
    return stage <= 1 ? 3 : stage <= 3 ? 2 : 1;
}

void draw_part(u32 data, u32 model) {
    if (!(mem_r8(data + SS_FD_FLAGS) & SS_FD_UNSHADED)) ss_Light_ShadeModel(model);
    Ss_DrawModelMaster(data, model);
}

u32 morph_table(u32 data) {
    // A kind that is neither the player nor Wexly falls through to the last table.
    const s8 kind = static_cast<s8>(kind_of(data));
    return kind == SS_KIND_PLAYER  ? ST_ss_model_sets.addr
           : kind == SS_KIND_WEXLY ? MORPH_SETS_WEXLY
                                   : MORPH_SETS_DRUMMLET;
}

} // namespace

void ss_figure_reset_for_test(void) {
    s_negative_logged = 0;
}

// --- Poses ------------------------------------------------------------------------------------

u32 Ss_AnimPoseStep(u32 data, u32 figure) {
    // Advances the figure's animation by one tick and returns the address of its angle words. A
    // running blend comes first, then the current key; at the end of the key table the animation
    // loops, chains to another or holds. The loop repeats just for chaining, so a chained
    // animation already shows a pose in the same tick.
    const u32 pose = pose_of(data);
    s32 req = mem_rs16(figure + SS_FIG_ANIM_REQ);
    for (u32 chain = 0; req >= 0; chain++) {
        // Unlike the console, a cycle of chained animations with empty key tables ends here
        // with the pose kept, instead of hanging the tick.
        if (chain > CHAIN_MAX) {
            v3d_warn_once(
                "ss_anim_chain",
                "special stage: Ss_AnimPoseStep: animation %d chains on past %u animations; "
                "the pose stays",
                req, CHAIN_MAX);
            return pose + SS_POSE_ANGLES;
        }
        const u32 table = mem_r32(ss_at(ST_ss_anim_tables, kind_of(data)));
        const s32 cur = mem_rs16(figure + SS_FIG_ANIM_CUR);
        u32 e = 0;
        if (cur == req) {
            // While the blend counter is nonzero the animation's tick stands still, so the keys
            // begin playing only after the blend is done.
            if (mem_r8(figure + SS_FIG_BLEND)) return Ss_AnimBlendStep(data, figure);
            e = table + SS_ANIM_SIZE * static_cast<u16>(cur);
        } else {
            ss_ws16(figure + SS_FIG_ANIM_CUR, req);
            ss_ws8(figure + SS_FIG_BLEND, 0);
            // With no animation current (-1), the tick is left as it is, so a start position set
            // beforehand survives.
            if (cur != -1) ss_ws16(figure + SS_FIG_ANIM_TICK, 0);
            e = table + SS_ANIM_SIZE * static_cast<u16>(req);
            const u32 blend = mem_r16(e + SS_ANIM_BLEND);
            // The blend aims at the key of the present tick and leaves that tick alone; the same
            // key is then shown exactly when the blend has run out.
            if (blend) return Ss_AnimBlendStart(data, figure, mem_r32(e + SS_ANIM_KEYS), blend);
        }
        const u32 keys = mem_r32(e + SS_ANIM_KEYS);
        const s32 i = mem_rs16(figure + SS_FIG_ANIM_TICK);
        // A zero word ends the key table. It cannot be a frame offset, since offset 0 is the table
        // itself.
        const s32 w = mem_rs16(keys + static_cast<u32>(i & ~1));
        const u32 end = mem_r16(e + SS_ANIM_END);
        if (w != 0) {
            ss_ws16(figure + SS_FIG_ANIM_TICK, i + 1);
            return read_frame(keys + static_cast<u32>(w), pose);
        }
        if (end == SS_ANIM_END_LOOP) {
            // Key 0 is shown in this very tick, so the next one continues at index 1.
            ss_ws16(figure + SS_FIG_ANIM_TICK, 1);
            return read_frame(keys + static_cast<u32>(mem_rs16(keys)), pose);
        }
        // Any other end value holds the last key without advancing. With keys at bytes 0 and 2 and
        // the end word at byte 4, the tick stops at 4 and i - 1 = 3 reads byte 2 again.
        if (end != SS_ANIM_END_CHAIN) return read_frame(key_frame(keys, i - 1), pose);
        req = mem_rs16(e + SS_ANIM_NEXT);
        // Storing the request as well keeps the next tick on the chained animation instead of
        // going back to the finished one.
        ss_ws16(figure + SS_FIG_ANIM_REQ, req);
    }
    // The console waits here for ever; the figure keeps its last pose instead.
    if (!s_negative_logged) {
        s_negative_logged = 1;
        v3d_log(
            "special stage: Ss_AnimPoseStep: requested animation %d < 0 (the Korvix hangs here)",
            req);
    }
    return pose + SS_POSE_ANGLES;
}

// Starts moving the pose buffer from what it holds now toward the target key, and records the step
// per component for Ss_AnimBlendStep. The first step is applied here, so the figure already moves
// in this tick.
u32 Ss_AnimBlendStart(u32 data, u32 figure, u32 keys, u32 length) {
    const u32 pose = pose_of(data);
    const u32 frame = key_frame(keys, mem_rs16(figure + SS_FIG_ANIM_TICK));
    // Length 8 stores 6: one step here and six later make seven eighths of the way, and the eighth
    // tick reads the exact key. That last read also removes the rounding error of the shifts.
    // Lengths must be at least 2, or the byte wraps.
    ss_ws8(figure + SS_FIG_BLEND, length - 2);
    const u32 shift = length_shift(length);
    const u32 flags = mem_r8(frame + SS_FRAME_ROOT_FLAGS);
    const u32 mode = mem_r8(frame + SS_FRAME_MODE);
    u32 p = frame + SS_FRAME_DATA;
    for (u32 k = 0; k < 3; k++) {
        s32 target = 0;
        if (flags & (1u << k)) target = mem_rs32(p), p += 4;
        const s32 cur = mem_rs32(pose + SS_POSE_ROOT + 4 * k);
        const s32 d = wrap_sub(target, cur) >> shift;
        ss_ws32(pose + SS_POSE_ROOT + 4 * k, wrap_add(cur, d));
        ss_ws32(pose + SS_POSE_ROOT_DELTA + 4 * k, d);
    }
    for (u32 k = 0; k < SS_FIG_PARTS; k++) {
        for (u32 a = 0; a < 3; a++) {
            s32 target = 0;
            if (frame_has(mode, k, a)) target = mem_rs16(p), p += 2;
            const u32 j = 2 * (3 * k + a);
            const s32 cur = mem_rs16(pose + SS_POSE_ANGLES + j);
            // The cast to 16 bits picks the shorter way round. From 0x7000 to 0x9000 the plain
            // difference is -57344, which becomes +0x2000 instead of nearly a full turn back.
            const s32 d = static_cast<s16>(target - cur) >> shift;
            ss_ws16(pose + SS_POSE_ANGLES + j, cur + d);
            ss_ws16(pose + SS_POSE_ANGLE_DELTA + j, d);
        }
    }
    // The pose buffer holds three angles for each part, so the mode must be 0 or the drawers would
    // read it as a packed frame.
    ss_wr(SV_ss_pose_flags, 0);
    return pose + SS_POSE_ANGLES;
}

// Applies the steps stored by Ss_AnimBlendStart. Ss_AnimPoseStep calls it while the counter is
// nonzero, so the decrement cannot wrap there.
u32 Ss_AnimBlendStep(u32 data, u32 figure) {
    const u32 pose = pose_of(data);
    ss_ws8(figure + SS_FIG_BLEND, mem_r8(figure + SS_FIG_BLEND) - 1u);
    for (u32 k = 0; k < 3; k++) {
        const u32 a = pose + SS_POSE_ROOT + 4 * k;
        ss_ws32(a, wrap_add(mem_rs32(a), mem_rs32(pose + SS_POSE_ROOT_DELTA + 4 * k)));
    }
    for (u32 j = 0; j < 2 * SS_POSE_WORDS; j += 2) {
        const u32 a = pose + SS_POSE_ANGLES + j;
        ss_ws16(a, mem_rs16(a) + mem_rs16(pose + SS_POSE_ANGLE_DELTA + j));
    }
    ss_wr(SV_ss_pose_flags, 0);
    return pose + SS_POSE_ANGLES;
}

// Clears the queue entry once the queued animation has become the requested one; until then, or
// with an empty queue, nothing changes. The mask 0xCF clears flag bits 4 and 5 along with it.
void Ss_AnimClearQueued(u32 figure) {
    const s32 q = mem_rs16(figure + SS_FIG_ANIM_QUEUE);
    if (q < 0 || q != mem_rs16(figure + SS_FIG_ANIM_REQ)) return;
    ss_ws16(figure + SS_FIG_ANIM_QUEUE, -1);
    ss_ws8(figure + SS_FIG_FLAGS, mem_r8(figure + SS_FIG_FLAGS) & 0xCFu);
}

// Prepares light, pose and part lists for one figure. The pose mode and the colour pointer are
// shared variables, so a figure should be drawn before the next one is set up, or its angles would
// be read with the other's mode.
void Ss_ObjModelSetup(u32 data, u32 figure, ss_figure_lists *lists) {
    const u32 idx = light_index(ss_NodeType(mem_r8(data + SS_FD_NODE)));
    model_light(data, ss_at(ST_ss_shade_tables, idx), ss_at(ST_ss_light_dirs, idx));
    lists->angles = Ss_AnimPoseStep(data, figure);
    ss_wr(SV_ss_gouraud_ptr, SS_SPE_VRAM + 8u * mem_r16(data + SS_FD_GOURAUD));
    const u32 e =
        mem_r32(ss_at(ST_ss_figure_draw_tables, kind_of(data))) + SS_MSET_SIZE * set_of(figure);
    lists->models = mem_r32(e + SS_MSET_MODELS);
    lists->pivots = mem_r32(e + SS_MSET_PIVOTS);
    // Runs last because it is handed the finished lists.
    if (ss_tween) ss_tween_figure(data, figure, lists);
}

// --- Skeletons --------------------------------------------------------------------------------

void ss_skel_pivot(u32 data, s32 b, s32 c, s32 e) {
    // Turns the offset (b, c, e) by the object's X, Z and Y angles and translates to the position
    // that results. With all angles zero this gives (x - b, y - c, z - e). The offset is
    // subtracted, so adding FIGURE_LIFT to c puts the root 21.0 lower in y.
    s32 sx = 0, cx = 0, sy = 0, cy = 0, sz = 0, cz = 0;
    ss_Math_SinCos(mem_r16(data + SS_OD_ANGLE_X), &sx, &cx);
    ss_Math_SinCos(static_cast<u16>(-mem_rs16(data + SS_OD_ANGLE_Y)), &sy, &cy);
    ss_Math_SinCos(mem_r16(data + SS_OD_ANGLE_Z), &sz, &cz);
    const s32 r = wrap_add(ss_fx_mul(sx, c), ss_fx_mul(cx, e));
    const s32 t = wrap_sub(ss_fx_mul(cx, c), ss_fx_mul(sx, e));
    const s32 u = wrap_add(ss_fx_mul(sz, t), ss_fx_mul(cz, b));
    const s32 px = mem_rs32(data + SS_OD_X), py = mem_rs32(data + SS_OD_Y),
              pz = mem_rs32(data + SS_OD_Z);
    ss_Mtx_Translate(wrap_sub(wrap_add(px, ss_fx_mul(sy, r)), ss_fx_mul(cy, u)),
                     wrap_add(wrap_sub(ss_fx_mul(sz, b), ss_fx_mul(cz, t)), py),
                     wrap_sub(wrap_sub(pz, ss_fx_mul(sy, u)), ss_fx_mul(cy, r)));
    const s32 s = mem_rs32(data + SS_FD_SCALE);
    ss_Mtx_Scale(s, s, s);
}

void ss_skel_player_root(u32 data, s32 x, s32 y, s32 z) {
    ss_skel_pivot(data, x, y, z);
    const u32 motion = mem_r32(data + SS_FD_MOTION);
    const s32 m = mem_rs16(motion + SS_MOTION_ANGLE);
    ss_Mtx_RotY(mem_r16(data + SS_OD_ANGLE_Y));
    // The motion angle counts twice in the Z turn below, on top of a half turn of 0x8000.
    ss_Mtx_RotZ(static_cast<u32>(-mem_rs16(data + SS_OD_ANGLE_Z) - 2 * m - 0x8000));
    ss_Mtx_RotX(static_cast<u32>(-mem_rs16(data + SS_OD_ANGLE_X)));
}

// Draws the fifteen parts as a tree. Part 0 moves the base matrix; part 1 and the chains 2-4, 5-7,
// 8-10 and 11-13 each start again from it, and parts within a chain build on one another. Part 14
// works on the base matrix itself, so the caller must have pushed it.
void ss_skel_parts15(u32 data, u32 angles, u32 models, u32 pivots) {
    const s32 mode = static_cast<s8>(ss_rd(SV_ss_pose_flags));
    for (u32 k = 0; k < SS_FIG_PARTS; k++) {
        if (k == 1) ss_Mtx_Push();
        if (k == 2 || k == 5 || k == 8 || k == 11) ss_Mtx_Pop(), ss_Mtx_Push();
        if (k == 14) ss_Mtx_Pop();
        const u32 pv = pivots + 12 * k;
        ss_Mtx_Translate(mem_rs32(pv), mem_rs32(pv + 4), mem_rs32(pv + 8));
        ss_Mtx_RotZ(mem_r16(angles));
        ss_Mtx_RotY(mem_r16(angles + 2));
        // As a signed byte, a mode with bit 7 set is negative, so "<= 0" covers both cases in
        // which the root part has an X angle. The read position moves 6 or 4 bytes to match; a
        // wrong choice would shift the angles of all later parts.
        const bool three = k == 0 ? mode <= 0 : mode == 0;
        if (three) ss_Mtx_RotX(mem_r16(angles + 4));
        angles += three ? 6 : 4;
        draw_part(data, mem_r32(models + 4 * k));
    }
}

// Draws the player's figure, either part by part or, in set 1, at times as a single model. The
// early return also means that the flicker counter advances on draw ticks alone.
void Ss_ObjDrawSkeleton(u32 data, const ss_figure_lists *lists) {
    if (!ss_draw_tick()) return;
    ss_Mtx_Push();
    const u32 figure = mem_r32(data + SS_FD_FIGURE);
    if (set_of(figure) == 1) {
        const s32 n = wrap_add(mem_rs32(figure + SS_FIG_ONE_PIECE), 1);
        ss_ws32(figure + SS_FIG_ONE_PIECE, n);
        // Bit 5 of the counter splits a cycle of 64 draws in two: the solid pattern applies in the
        // second half, and then just above the speed limit.
        const bool solid = (n & 0x20) && mem_r32(data + SS_FD_SPEED) > ONE_PIECE_SPEED;
        const u32 pattern = solid ? ST_ss_one_piece_solid.addr : ST_ss_one_piece_flicker.addr;
        // Each pattern byte serves two draws and the 32 bytes repeat after 64: a count of 70 reads
        // byte 3. A zero byte falls through to the jointed figure.
        if (mem_r8(pattern + ((static_cast<u32>(n) >> 1) & 31))) {
            const u32 pv = ST_ss_one_piece.addr + 4;
            const s32 px = mem_rs32(pv), py = mem_rs32(pv + 4), pz = mem_rs32(pv + 8);
            ss_skel_player_root(data, px, wrap_add(py, FIGURE_LIFT), -pz);
            ss_Mtx_Translate(px, py, pz);
            ss_Mtx_RotZ(mem_r16(lists->angles));
            ss_Mtx_RotY(mem_r16(lists->angles + 2));
            // The single model uses the root part's angles, so the root rule of ss_skel_parts15
            // applies here too.
            if (static_cast<s8>(ss_rd(SV_ss_pose_flags)) <= 0)
                ss_Mtx_RotX(mem_r16(lists->angles + 4));
            draw_part(data, mem_r32(ST_ss_one_piece.addr));
            // This path returns early and has to balance the push above itself.
            ss_Mtx_Pop();
            return;
        }
    }
    const u32 pose = pose_of(data);
    ss_skel_player_root(data, mem_rs32(pose), wrap_add(mem_rs32(pose + 4), FIGURE_LIFT),
                        -mem_rs32(pose + 8));
    ss_skel_parts15(data, lists->angles, lists->models, lists->pivots);
    ss_Mtx_Pop();
}

// Shared by both partner drawers, which differ in the raise alone. Together with FIGURE_LIFT it
// comes to 43.0 for B and 47.0 for C. The order of the turns and the sign of X differ from
// ss_skel_player_root, so the two are not interchangeable. The caller must push and pop the
// matrix.
void ss_skel_bc(u32 data, const ss_figure_lists *lists, s32 raise) {
    const u32 pose = pose_of(data);
    ss_skel_pivot(data, wrap_sub(mem_rs32(pose), PARTNER_BACK),
                  wrap_add(wrap_add(mem_rs32(pose + 4), raise), FIGURE_LIFT),
                  wrap_sub(PARTNER_FRONT, mem_rs32(pose + 8)));
    ss_Mtx_RotX(mem_r16(data + SS_OD_ANGLE_X));
    ss_Mtx_RotY(mem_r16(data + SS_OD_ANGLE_Y));
    ss_Mtx_RotZ(static_cast<u32>(-mem_rs16(data + SS_OD_ANGLE_Z) - 0x8000));
    ss_skel_parts15(data, lists->angles, lists->models, lists->pivots);
}

void Ss_ObjDrawSkeletonB(u32 data, const ss_figure_lists *lists) {
    if (!ss_draw_tick()) return;
    ss_Mtx_Push();
    ss_skel_bc(data, lists, 22 * U);
    ss_Mtx_Pop();
}

void Ss_ObjDrawSkeletonC(u32 data, const ss_figure_lists *lists) {
    if (!ss_draw_tick()) return;
    ss_Mtx_Push();
    ss_skel_bc(data, lists, 26 * U);
    ss_Mtx_Pop();
}

// --- Model sets and morphs ----------------------------------------------------------------------

void ss_pose_copy(u32 list) {
    // Copies the fifteen model pointers, not the models, so the current list shows the set's own
    // models in place of the morph headers.
    ss_copy(ST_ss_morph_current.addr, list, 4 * SS_FIG_PARTS);
}

void Ss_ObjMorphStart(u32 data, u32 list, u32 length) {
    // Summed in 64 bits, so that large counts cannot wrap round and pass the room check.
    u64 total = 0;
    for (u32 k = 0; k < SS_FIG_PARTS; k++)
        total += mem_r32(mem_r32(list + 4 * k) + SS_MODEL_NVERTS);
    // Unlike the console, a list the buffers cannot hold is refused: its morph would run on
    // past the delta buffer into the stage's data.
    if (total > SS_MORPH_ROOM) {
        v3d_warn_once(
            "ss_morph_room",
            "special stage: Ss_ObjMorphStart: the models of %08X hold %llu vertices, more "
            "than %u; the shape stays",
            list, static_cast<unsigned long long>(total), SS_MORPH_ROOM);
        return;
    }
    // Models that share another set's polygons take them over (the player's from set 0).
    const u32 source = kind_of(data) == 0 ? SS_LIST_PLAYER0 : list;
    for (u32 k = 0; k < SS_FIG_PARTS; k++) {
        const u32 m = mem_r32(list + 4 * k);
        // Stops at the first model that has polygons of its own. The pointers are written into the
        // models themselves, so a list filled in once ends the loop at part 0 the next time. For a
        // partner the source is the list itself and the copy changes nothing.
        if (mem_r32(m + SS_MODEL_POLYS) != 0) break;
        const u32 s = mem_r32(source + 4 * k);
        ss_w32(m + SS_MODEL_POLYS, mem_r32(s + SS_MODEL_POLYS));
        ss_w32(m + SS_MODEL_ATTRS, mem_r32(s + SS_MODEL_ATTRS));
    }
    const u32 shift = length_shift(length);
    // Vertices and deltas of all parts lie one after another in two parallel buffers.
    // Ss_ObjPoseUpdate walks them in the same order.
    u32 v = ST_ss_morph_verts.addr, d = ST_ss_morph_deltas.addr;
    for (u32 k = 0; k < SS_FIG_PARTS; k++) {
        const u32 m = mem_r32(list + 4 * k);
        const u32 hdr = ss_at(ST_ss_morph_models, k);
        ss_w32(ss_at(ST_ss_morph_current, k), hdr);
        ss_w32(hdr + SS_MODEL_VERTS, v);
        // Copies the target model's header except for its vertex pointer, which was set to the
        // buffer just above; the target's own vertices stay untouched.
        for (u32 f = SS_MODEL_NVERTS; f < SS_MODEL_SIZE; f += 4) ss_w32(hdr + f, mem_r32(m + f));
        const u32 n = 3 * mem_r32(m + SS_MODEL_NVERTS);
        const u32 src = mem_r32(m + SS_MODEL_VERTS);
        for (u32 i = 0; i < n; i++) {
            // The morph starts from whatever the buffer holds, which is where the previous morph
            // left it.
            const s32 old = mem_rs32(v + 4 * i);
            const s32 delta = wrap_sub(mem_rs32(src + 4 * i), old) >> shift;
            ss_ws32(v + 4 * i, wrap_add(old, delta));
            ss_ws32(d + 4 * i, delta);
        }
        v += 4 * n;
        d += 4 * n;
    }
}

// Runs the model set through its states. A newly set pose kind is taken up, by copy or by morph; a
// running morph adds one step; a finished one shows the set's real models or moves on to the set's
// successor.
void Ss_ObjPoseUpdate(u32 data, u32 figure) {
    const u32 table = morph_table(data);
    const u32 b = mem_r8(figure + SS_FIG_POSE_KIND);
    if (!(b & SS_POSE_KIND_APPLIED)) {
        ss_ws8(figure + SS_FIG_POSE_KIND, b | SS_POSE_KIND_APPLIED);
        ss_ws8(figure + SS_FIG_MORPH, 0);
        // The applied bit is known to be clear here, so b can index the table without a mask.
        const u32 e = table + SS_MORPH_SIZE * b;
        const u32 len = mem_r8(e + SS_MORPH_LENGTH);
        if (len == 0) {
            ss_pose_copy(mem_r32(e + SS_MORPH_LIST));
        } else {
            // Counted as in the pose blend: length 8 leaves 6 steps after the one Ss_ObjMorphStart
            // makes.
            ss_ws8(figure + SS_FIG_MORPH, len - 2);
            Ss_ObjMorphStart(data, mem_r32(e + SS_MORPH_LIST), len);
        }
        return;
    }
    const u32 count = mem_r8(figure + SS_FIG_MORPH);
    if (count) {
        ss_ws8(figure + SS_FIG_MORPH, count - 1);
        u32 v = ST_ss_morph_verts.addr, d = ST_ss_morph_deltas.addr;
        for (u32 k = 0; k < SS_FIG_PARTS; k++) {
            // The counts come from the morph headers, so the walk covers just the vertices that
            // Ss_ObjMorphStart laid out.
            const u32 n = 3 * mem_r32(ss_at(ST_ss_morph_models, k) + SS_MODEL_NVERTS);
            for (u32 i = 0; i < n; i++, v += 4, d += 4)
                ss_ws32(v, wrap_add(mem_rs32(v), mem_rs32(d)));
        }
        return;
    }
    const u32 e = table + SS_MORPH_SIZE * (b & 0x7Fu);
    if (mem_r8(e + SS_MORPH_MODE) != SS_MORPH_MODE_NEXT) {
        ss_pose_copy(mem_r32(e + SS_MORPH_LIST));
        return;
    }
    const u32 next = mem_r8(e + SS_MORPH_NEXT);
    // The successor is marked as applied at once, because its morph uses the length given in this
    // row and not the successor's own.
    ss_ws8(figure + SS_FIG_POSE_KIND, next | SS_POSE_KIND_APPLIED);
    ss_ws8(figure + SS_FIG_MORPH, 0);
    const u32 len = mem_r8(e + SS_MORPH_NEXT_LEN);
    if (len == 0) {
        ss_pose_copy(mem_r32(e + SS_MORPH_LIST));
    } else {
        ss_ws8(figure + SS_FIG_MORPH, len - 2);
        Ss_ObjMorphStart(data, mem_r32(table + SS_MORPH_SIZE * next + SS_MORPH_LIST), len);
    }
}

// Starts a morph to one of the player's sets with a length chosen by the caller. Setting the
// applied bit stops Ss_ObjPoseUpdate from starting again with the table's length. The length must
// be at least 2, as 2 is taken off for the counter.
void ss_pose_set_kind0(u32 data, u32 figure, u32 set, u32 length) {
    ss_ws8(figure + SS_FIG_POSE_KIND, set | SS_POSE_KIND_APPLIED);
    ss_ws8(figure + SS_FIG_MORPH, length - 2);
    Ss_ObjMorphStart(data, mem_r32(ss_at(ST_ss_model_sets, set) + SS_MORPH_LIST), length);
}

// --- Faces ------------------------------------------------------------------------------------

void ss_face_show(u32 figure, u32 face) {
    // The patch table opens with signed 16-bit offsets from its own start, one per face.
    u32 p =
        ST_ss_face_patches.addr + static_cast<u32>(mem_rs16(ST_ss_face_patches.addr + 2 * face));
    const u32 list = mem_r32(SS_DRAW_TABLE_PLAYER + SS_MSET_SIZE * set_of(figure));
    // The face belongs to the second model of the set. Its attributes are changed in place, so a
    // face stays until another patch overwrites it.
    const u32 attrs = mem_r32(mem_r32(list + 4) + SS_MODEL_ATTRS);
    // A patch is a run of word pairs, attribute index and texture, ended by index 0; attribute 0
    // can therefore not be patched.
    for (u32 n = mem_r16(p); n != 0; p += 4, n = mem_r16(p))
        ss_w16(attrs + SS_ATTR_SIZE * n + SS_ATTR_TEX, mem_r16(p + 2));
}

// Plays one tick of the requested face sequence. A change of request restarts from step 0, while
// jump words are followed within the same tick until a step with a face, or a wait, is reached.
void Ss_ObjFaceSeqUpdate(u32, u32 figure) {
    for (u32 jumps = 0;;) {
        const s32 req = static_cast<s8>(mem_r8(figure + SS_FIG_FACE_REQ));
        const s32 cur = static_cast<s8>(mem_r8(figure + SS_FIG_FACE_CUR));
        if (req == cur) {
            const s32 wait = mem_rs16(figure + SS_FIG_FACE_WAIT);
            if (wait != 0) {
                ss_ws16(figure + SS_FIG_FACE_WAIT, wait - 1);
                // During a wait face 0 is shown, and the sequence stays at step 0 until the
                // counter reaches 0.
                ss_face_show(figure, 0);
                return;
            }
        } else {
            ss_ws8(figure + SS_FIG_FACE_CUR, static_cast<u32>(req));
            ss_ws8(figure + SS_FIG_FACE_STEP, 0);
            ss_ws16(figure + SS_FIG_FACE_TICKS, 0);
            ss_ws16(figure + SS_FIG_FACE_WAIT, 0);
        }
        const s32 seq = static_cast<s8>(mem_r8(figure + SS_FIG_FACE_CUR));
        const s32 step = static_cast<s8>(mem_r8(figure + SS_FIG_FACE_STEP));
        // A sequence is a list of 4-byte steps: a signed tick count or jump word, then the face or
        // the sequence to go to.
        const u32 s =
            mem_r32(ST_ss_face_seqs.addr + static_cast<u32>(4 * seq)) + static_cast<u32>(4 * step);
        const s32 w = mem_rs16(s);
        const u32 v = mem_r16(s + 2);
        if (w >= 0) {
            ss_face_show(figure, v);
            const s32 ticks = mem_rs16(figure + SS_FIG_FACE_TICKS) + 1;
            // A count of 3 shows the face for three calls, the third of which moves on to the next
            // step. Counts of 0 and 1 both give one call.
            if (ticks < w) {
                ss_ws16(figure + SS_FIG_FACE_TICKS, ticks);
            } else {
                ss_ws8(figure + SS_FIG_FACE_STEP, static_cast<u32>(step + 1));
                ss_ws16(figure + SS_FIG_FACE_TICKS, 0);
            }
            return;
        }
        // Unlike the console, a cycle of sequence jumps ends here with the face kept, instead
        // of hanging the tick.
        if (++jumps > SEQ_JUMPS_MAX) {
            v3d_warn_once("ss-face-jumps",
                          "special stage: Ss_ObjFaceSeqUpdate: face sequence %d jumps on past %u "
                          "sequences; the face stays",
                          seq, SEQ_JUMPS_MAX);
            return;
        }
        if (w == FACE_WAIT) {
            ss_ws8(figure + SS_FIG_FACE_STEP, 0);
            ss_ws16(figure + SS_FIG_FACE_TICKS, 0);
            ss_ws8(figure + SS_FIG_FACE_REQ, v & 0xFF);
            // Request and current are set alike so that the next pass sees no change, which would
            // clear the wait written below.
            ss_ws8(figure + SS_FIG_FACE_CUR, v & 0xFF);
            // Waits between 0 and 1023 ticks; 0 lets the sequence start in this same call.
            ss_ws16(figure + SS_FIG_FACE_WAIT, ss_Rand_Next() & 0x3FF);
        } else {
            // No request byte set below should match -1, so the next pass starts the target from
            // step 0 even when a sequence jumps to itself.
            ss_ws8(figure + SS_FIG_FACE_CUR, 0xFF);
            ss_ws8(figure + SS_FIG_FACE_REQ, v & 0xFF);
        }
    }
}

void Ss_ObjFaceSeqRestart(u32 data, u32 figure) {
    ss_ws8(figure + SS_FIG_FACE_REQ, 0);
    // Any current value other than 0 would do: the mismatch makes the update start sequence 0
    // afresh, dropping a wait in progress.
    ss_ws8(figure + SS_FIG_FACE_CUR, 4);
    Ss_ObjFaceSeqUpdate(data, figure);
}
