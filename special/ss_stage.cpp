// The special stage's drawing set-up and picture bracket (see ss_stage.h).
#include "special/ss_stage.h"

#include "special/ss_math.h"
#include "special/ss_render.h"
#include "special/ss_vars.h"

// Fog and depth limits the model drawing starts from.
constexpr s16 SS_FOG_START = 0x0130; // in whole units of depth
constexpr s16 SS_FOG_SCALE = 0x0200;
constexpr s32 SS_DEPTH_LIMIT = 0x06800000; // 1664.0
constexpr u8 SS_LIST_IS_READY = 0xFF;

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
