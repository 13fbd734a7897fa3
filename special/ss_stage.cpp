// The special stage's drawing set-up and picture bracket (see ss_stage.h).
#include "special/ss_stage.h"

#include "host/mem.h"
#include "special/ss_coursegeom.h"
#include "special/ss_dispatch.h"
#include "special/ss_math.h"
#include "special/ss_object.h"
#include "special/ss_pool.h"
#include "special/ss_render.h"
#include "special/ss_trk.h"
#include "special/ss_util.h"
#include "special/ss_vars.h"

// Fog and depth limits the model drawing starts from.
constexpr s16 SS_FOG_START = 0x0130; // in whole units of depth
constexpr s16 SS_FOG_SCALE = 0x0200;
constexpr s32 SS_DEPTH_LIMIT = 0x06800000; // 1664.0
constexpr u8 SS_LIST_IS_READY = 0xFF;

// --- The light and its shade tables -------------------------------------------------------------

namespace {
constexpr u32 SS_LIGHT_ROUTINE = 0x06048734u;
constexpr u8 SS_RESULT_WON = 0x08;
constexpr u32 LD_TARGET = 0;  // stored target of the ahead mode (3 longs)
constexpr u32 LD_COUNT = 16;  // u16 ticks since the win
constexpr u32 LD_NODE = 31;   // course node byte
constexpr u32 LD_WANDER = 32; // wander target (3 longs)
constexpr u32 LD_POINT = 48;  // the light's point (3 longs)
constexpr u32 LD_DIST = 60;   // course distance
constexpr s32 SS_AHEAD_KEEP = 0x13FFE;
constexpr u32 SS_AHEAD_STEP = 0x27FFE00u;
constexpr u32 SS_AHEAD_RAISE = 0x7FFFFEu;

void light_aim_at(u32 data, u32 rec) {
    light_aim(data, mem_rs32(rec), mem_rs32(rec + 4), mem_rs32(rec + 8));
}

// The start of course node n, whose three longs from +4 are the target.
void light_aim_node(u32 data, u32 node) {
    light_aim_at(data, ST_ss_course_nodes.addr + 16u * (node & 0xFFu) + 4);
}
} // namespace

void ss_light_create(void) {
    u32 rec = Obj_Alloc(ss_run_list(0), nullptr);
    u32 data = rec + SS_OBJ_DATA;
    for (u32 k = 0; k < 3; k++)
        ss_w32(data + LD_POINT + 4 * k, static_cast<u32>(mem_rs16(st_at(ST_ss_light_start, k)))
                                            << 16);
    ss_w8(data + LD_TARGET, 0);
    ss_w32(rec + SS_OBJ_ROUTINE, SS_LIGHT_ROUTINE);
}

void Ss_LightUpdate(u32 data) {
    if (!(sv_rd(SV_ss_result_flags) & SS_RESULT_WON)) {
        // Every course shape gives flags 0..3; the mask keeps the table read inside its four.
        u32 flags = NodeFlags() & 3u;
        ss_call(mem_r32(st_at(ST_ss_light_modes, flags)), data);
        return;
    }
    u16 count = static_cast<u16>(mem_r16(data + LD_COUNT) + 1);
    ss_w16(data + LD_COUNT, count);
    if ((count & 7u) == 0) {
        u32 h = static_cast<u32>(Rand_Next());
        u32 player = sv_rd(SV_ss_player_data);
        const s32 off[3] = {s32{static_cast<s16>(h)} * 256, s32{static_cast<s16>(h >> 16)} * 256,
                            s32{static_cast<s16>(((h & 0xFFu) << 8) | (h >> 24))} * 256};
        for (u32 k = 0; k < 3; k++)
            ss_w32(data + LD_WANDER + 4 * k,
                   mem_r32(player + SS_OD_X + 4 * k) + static_cast<u32>(off[k]));
    }
    light_aim_at(data, data + LD_WANDER);
}

void Light_ModeFixed(u32 data) {
    light_aim(data, mem_rs16(st_at(ST_ss_light_start, 0)) * 65536,
              mem_rs16(st_at(ST_ss_light_start, 1)) * 65536,
              mem_rs16(st_at(ST_ss_light_start, 2)) * 65536);
}

void Light_ModeSegStart(u32 data) {
    u32 player = sv_rd(SV_ss_player_data);
    ss_w8(data + LD_NODE, mem_r8(player + SS_OD_NODE));
    ss_w32(data + LD_DIST, mem_r32(player + SS_OD_DIST));
    light_aim_node(data, mem_r8(data + LD_NODE));
}

void Light_ModeNextSeg(u32 data) {
    light_aim_node(data, mem_r8(sv_rd(SV_ss_player_data) + SS_OD_NODE) + 1u);
}

void Light_ModeAhead(u32 data) {
    if (PlayerDistance(data) > SS_AHEAD_KEEP) {
        ss_w32(data + LD_DIST, mem_r32(data + LD_DIST) + SS_AHEAD_STEP);
        CoursePosition(data);
        ss_w32(data + LD_TARGET, static_cast<u32>(sv_rd(SV_ss_course_x)));
        ss_w32(data + LD_TARGET + 4, static_cast<u32>(sv_rd(SV_ss_course_y)) - SS_AHEAD_RAISE);
        ss_w32(data + LD_TARGET + 8, static_cast<u32>(sv_rd(SV_ss_course_z)));
    }
    light_aim_at(data, data + LD_TARGET);
}

void light_aim(u32 data, s32 x, s32 y, s32 z) {
    const s32 target[3] = {x, y, z};
    s32 point[3];
    for (u32 k = 0; k < 3; k++) {
        u32 a = data + LD_POINT + 4 * k;
        s32 p = mem_rs32(a);
        s32 step = static_cast<s32>(static_cast<u32>(target[k]) - static_cast<u32>(p)) >> 2;
        point[k] = static_cast<s32>(static_cast<u32>(p) + static_cast<u32>(step));
        ss_w32(a, static_cast<u32>(point[k]));
    }
    Mtx_PushUnit();
    Mtx_RotX(sv_rd(SV_ss_cam_pitch));
    Mtx_RotY(static_cast<u32>(-s32{sv_rd(SV_ss_cam_heading)}));
    u32 seen = sv_rd(SV_ss_cam_target);
    const s32 to[3] = {mem_rs32(seen + SS_OD_X), mem_rs32(seen + SS_OD_Y),
                       mem_rs32(seen + SS_OD_Z)};
    s32 dir[3];
    Vec_UnitToward(point, to, dir);
    Mtx_TransformPoint(dir, dir);
    u8 slot[12];
    for (u32 k = 0; k < 3; k++) be32_store(slot + 4 * k, static_cast<u32>(dir[k]));
    for (u32 s = 0; s < ST_ss_light_dirs.count; s++) ss_write(st_at(ST_ss_light_dirs, s), slot, 12);
    Mtx_Pop();
}

void ss_load_colour_table(void) {
    u8 words[2 * 512];
    mem_read(words, ST_ss_shade_source.addr, sizeof words);
    for (u32 i = 0; i < 512; i++) words[2 * i] |= 0x80u;
    ss_write(ST_ss_shade_tables.addr, words, sizeof words);
}

void ss_render_setup(void) {
    Ss_SpeSetBufferSize();
    Ss_SpeFrameStart();
    Ss_SpeLinkBuckets();
    Mtx_Init();
    Mtx_PushUnit();
    sv_wr(SV_ss_depth_limit2, SS_DEPTH_LIMIT);
    sv_wr(SV_ss_far_limit, SS_DEPTH_LIMIT);
    sv_wr(SV_ss_fog_start, SS_FOG_START);
    sv_wr(SV_ss_fog_scale, SS_FOG_SCALE);
    sv_wr(SV_ss_fog_red, 0);
    sv_wr(SV_ss_fog_green, 0);
    sv_wr(SV_ss_fog_blue, 0);
    for (u32 k = 0; k < ST_ss_light_dirs.count; k++) {
        u32 d = st_at(ST_ss_light_dirs, k);
        ss_w32(d, 0x10000u);
        ss_w32(d + 4, 0);
        ss_w32(d + 8, 0);
    }
    Ss_RendererSwitchesOn();
    sv_wr(SV_ss_list_ready, SS_LIST_IS_READY);
    Ss_SetupSpriteTable();
    ss_load_colour_table();
}

void ss_frame_start_wrap(void) {
    Ss_SpeFrameStart();
}

void ss_frame_end_wrap(void) {
    Ss_SpeLinkBuckets();
    sv_wr(SV_ss_list_ready, SS_LIST_IS_READY);
}
