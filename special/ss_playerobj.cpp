// The special stage's player object and its shadow on the tube floor.
#include "special/ss_course.h"
#include "special/ss_figure.h"
#include "special/ss_math.h"
#include "special/ss_model.h"
#include "special/ss_obj.h"
#include "special/ss_player.h"
#include "special/ss_registry.h"
#include "special/ss_store.h"
#include "special/ss_vars.h"

#include "host/mem.h"

namespace {

// Sets up the player object and its ground shadow, then carries both from tick to tick.
// ss_player_create allocates the two records and publishes the player's data address in
// SV_ss_player_data, which Ss_ShadowInit copies on its first run and so must find already stored.
// After that Ss_ObjPlayer moves, poses and draws the figure, while Ss_ShadowDraw works out its own
// place from the player's position and angles.
constexpr u16 PLAYER_GOURAUD = 0x1801; // the player's shaded colours at 0x25C0C008
constexpr s32 START_Z = 0x00500000;    // 80.0
// Three quarters of a turn, with 65536 to the full circle.
constexpr u16 START_HEADING = 0xC000;
constexpr s32 UNIT_SCALE = 0x10000;
constexpr s16 START_ANIM = 4;
constexpr s32 SHADOW_REACH = -21; // the shadow slides up to 21.0 along the heading

// The model set by the requested animation: the roll's, the two events' and the others'.
u32 variant_of(s32 anim) {
    // The start animation 4 falls to the default set 0, while a request of 0x12 gives 3.
    switch (anim) {
    case 6: return 1;
    case 0x10: return 2;
    case 0x11:
    case 0x12: return 3;
    default: return 0;
    }
}

} // namespace

void ss_player_create(void) {
    const u32 data = ss_Obj_Alloc(ss_run_list(1), nullptr) + SS_OBJ_DATA;
    ss_w8(data + SS_FD_KIND, 0);
    Ss_ObjMorphStart(data, SS_LIST_PLAYER0, 2);
    ss_w32(data + SS_FD_FIGURE, ST_ss_player_figure.addr);
    ss_w32(data + SS_FD_MOTION, ST_ss_player_motion.addr);
    ss_w32(data + SS_FD_POSE, ST_ss_player_pose.addr);
    // One fill clears two records: it runs SS_PM_SIZE bytes past the figure, so the motion record
    // has to lie directly behind it. The rail address is written afterwards because the fill would
    // wipe it.
    ss_fill(ST_ss_player_figure.addr, 0, SS_FIG_SIZE + SS_PM_SIZE);
    ss_w32(ST_ss_player_motion.addr + SS_PM_RAIL, ST_ss_player_rail.addr);
    ss_fill(ST_ss_player_rail.addr, 0, SS_PR_SIZE);
    ss_w32(data + SS_PD_FORWARD, 0);
    ss_w32(data + SS_PD_VERT, 0);
    ss_w32(data + 0, 0);
    ss_w32(data + SS_PD_X, 0);
    ss_w32(data + SS_PD_Y, 0);
    ss_w32(data + SS_PD_Z, START_Z);
    ss_w16(data + SS_PD_ANGLE_Y, START_HEADING);
    ss_w16(data + 4, 0);
    ss_w32(data + SS_FD_SCALE, UNIT_SCALE);
    for (u32 k = 5; k <= 7; k++) ss_w8(ST_ss_player_figure.addr + k, 0);
    ss_w16(ST_ss_player_figure.addr + SS_FIG_ANIM_QUEUE, 0xFFFF);
    ss_wr(SV_ss_player_data, data);
    // The value counts units of 8 bytes in VDP1 memory: 0x1801 * 8 = 0xC008.
    ss_w16(data + SS_FD_GOURAUD, PLAYER_GOURAUD);
    ss_w8(ST_ss_player_figure.addr + SS_FIG_FLAGS,
          mem_r8(ST_ss_player_figure.addr + SS_FIG_FLAGS) | SS_FIGF_HELD_START | SS_FIGF_HELD);
    ss_w8(ST_ss_player_figure.addr + SS_FIG_STATE, 0);
    ss_w16(ST_ss_player_figure.addr + SS_FIG_ANIM_REQ, START_ANIM);
    Ss_ObjFaceSeqRestart(data, ST_ss_player_figure.addr);
    ss_w32(data - SS_OBJ_DATA + SS_OBJ_ROUTINE, SS_ADDR_Ss_ObjPlayer);
    const u32 shadow = ss_Obj_Alloc(ss_run_list(2), nullptr);
    ss_w32(shadow + SS_OBJ_ROUTINE, SS_ADDR_Ss_ShadowInit);
}

void Ss_ObjPlayer(u32 data) {
    const u32 figure = mem_r32(data + SS_FD_FIGURE);
    const u32 motion = mem_r32(data + SS_FD_MOTION);
    Ss_PlayerUpdate(data, figure, motion);
    Ss_ObjFaceSeqUpdate(data, figure);
    const s32 anim = mem_rs16(figure + SS_FIG_ANIM_REQ);
    const u32 variant = variant_of(anim);
    // Clears the field only while the roll is requested but another animation is still current;
    // once 6 is current, the value is left alone.
    if (variant == 1 && mem_rs16(figure + SS_FIG_ANIM_CUR) != 6)
        ss_w32(figure + SS_FIG_ONE_PIECE, 0);
    ss_w8(figure + SS_FIG_POSE_KIND, static_cast<u8>(variant));
    Ss_ObjPoseUpdate(data, figure);
    ss_figure_lists lists{};
    Ss_ObjModelSetup(data, figure, &lists);
    Ss_ObjDrawSkeleton(data, &lists);
}

void Ss_ShadowInit(u32 data) {
    ss_w32(data + SS_SHADOW_MODEL, ss_rd(SV_ss_shadow_model_ref));
    ss_w32(data + SS_SHADOW_PLAYER, ss_rd(SV_ss_player_data));
    ss_w32(data + SS_SHADOW_SCALE, UNIT_SCALE);
    // The list walk has already fetched this tick's routine, so drawing starts with the next walk.
    ss_w32(data - SS_OBJ_DATA + SS_OBJ_ROUTINE, SS_ADDR_Ss_ShadowDraw);
}

void Ss_ShadowDraw(u32 data) {
    if (ss_rd(SV_ss_tick_kind) == 0) return;
    const u32 p = mem_r32(data + SS_SHADOW_PLAYER);
    s32 sx = 0, sn = 0, cs = 0;
    ss_Math_SinCosTable(mem_r16(p + SS_PD_ANGLE_X), &sx, nullptr, nullptr);
    // Times 4 brings the sine to 16.16, so a sine of 0.5 gives -10.5 and a level player gives no
    // shift. The unsigned product keeps the arithmetic free of signed overflow.
    const s32 l = static_cast<s32>(static_cast<u32>(sx) * 4u * static_cast<u32>(SHADOW_REACH));
    ss_Math_SinCosTable(mem_r16(p + SS_PD_ANGLE_Y), &sn, &cs, nullptr);
    sn *= 4;
    cs *= 4;
    ss_w32(data + SS_OD_X, mem_r32(p + SS_PD_X) + static_cast<u32>(ss_fx_mul(sn, l)));
    ss_w32(data + SS_OD_Z, mem_r32(p + SS_PD_Z) + static_cast<u32>(ss_fx_mul(cs, l)));
    // Only a starting height for the snap; the floor height replaces it right after.
    ss_w32(data + SS_OD_Y, mem_r32(ST_ss_player_rail.addr + SS_PR_LOWER));
    ss_SnapToCourse(data);
    ss_w32(data + SS_OD_Y, ss_rd(SV_ss_floor_y));
    // Cutting the angles to 16 bits loses only whole turns.
    ss_w16(data + SS_OD_ANGLE_Z, static_cast<u16>(ss_rd(SV_ss_floor_roll)));
    ss_w16(data + SS_OD_ANGLE_Y, static_cast<u16>(ss_rd(SV_ss_course_heading)));
    ss_w16(data + SS_OD_ANGLE_X, static_cast<u16>(ss_rd(SV_ss_course_pitch)));
    ss_Mtx_Push();
    ss_Mtx_Translate(mem_rs32(data + SS_OD_X), mem_rs32(data + SS_OD_Y), mem_rs32(data + SS_OD_Z));
    ss_Mtx_RotY(mem_r16(data + SS_OD_ANGLE_Y));
    ss_Mtx_RotZ(mem_r16(data + SS_OD_ANGLE_Z));
    ss_Mtx_RotX(mem_r16(data + SS_OD_ANGLE_X));
    const s32 k = mem_rs32(data + SS_SHADOW_SCALE);
    // Scaling comes last, so it sizes the model without stretching its position.
    ss_Mtx_Scale(k, k, k);
    Ss_DrawModel(data, mem_r32(data + SS_SHADOW_MODEL));
    ss_Mtx_Pop();
}

// The point list's address is the model's first word, hence the double read; Ss_ShadowInit must
// have set the model first.
void ss_shadow_points(u32 data, u32 *points, u32 *small) {
    *points = mem_r32(mem_r32(data + SS_SHADOW_MODEL));
    *small = ST_ss_shadow_small.addr;
}
