// What the stage's object and run tests share: the sound ring read back, the run
// lists, the renderer made ready for a frame over the course rig, and the reset
// of the whole runtime before a hub-driven run.
#pragma once

#include "host/log.h"
#include "host/mem.h"
#include "sound/sound.h"
#include "special/special.h"
#include "special/ss_frames.h"
#include "special/ss_image.h"
#include "special/ss_math.h"
#include "special/ss_obj.h"
#include "special/ss_pad.h"
#include "special/ss_render.h"
#include "special/ss_vars.h"
#include "tests/special/ss_course_image.h"

#include <tuple>
#include <vector>

namespace ss_test_kit {

// Start-sequence commands in the sound ring, as (player, bank, song).
using seq = std::tuple<int, int, int>;
inline std::vector<seq> seqs(void) {
    std::vector<seq> out;
    const u32 head = mem_r8(SV_ss_snd_head.addr);
    for (u32 i = mem_r8(SV_ss_snd_tail.addr); i != head; i = (i + 1) & 31) {
        const u32 e = ss_at(ST_ss_sound_ring, i);
        if (mem_r8(e) == 0x01) out.emplace_back(mem_r8(e + 2), mem_r8(e + 3), mem_r8(e + 4));
    }
    return out;
}

inline u32 routine_of(u32 data) {
    return mem_r32(data - SS_OBJ_DATA + SS_OBJ_ROUTINE);
}

// The data addresses of run list 2's live records with the routine.
inline std::vector<u32> live(u32 routine) {
    std::vector<u32> out;
    for (u32 b = mem_r32(ss_run_list(2));
         b >= ST_ss_obj_pool.addr && b < ST_ss_obj_pool.addr + SS_OBJ_POOL_COUNT * SS_OBJ_SIZE;
         b = mem_r32(b + SS_OBJ_NEXT))
        if (mem_r32(b + SS_OBJ_ROUTINE) == routine) out.push_back(b + SS_OBJ_DATA);
    return out;
}

// The object pool, the matrix stack and the sprite list ready for a frame, with
// the course rig in place. `far_focal` first sets the far limit and the focal
// length the drawing tests use.
inline void frame_start(bool far_focal) {
    ss_Obj_InitPool();
    Ss_SpeSetBufferSize();
    ss_Mtx_Init();
    ss_Mtx_PushUnit();
    if (far_focal) {
        ss_wr(SV_ss_far_limit, 0x06800000);
        ss_wr(SV_ss_focal, 256);
    }
    Ss_RendererSwitchesOn();
    Ss_SpeFrameStart();
    ss_course_image::put_rig();
}

// The console image, the stage's frames and chips, the sound side and the warn-once
// keys back to their start, no stage image and no music hooks.
// The stage's calls up with pause and goal in the runner's place; a null one does nothing and
// answers 0 (the stage alone, without the list's warning).
inline void runner_calls(void (*pause)(int on), int (*goal)(int kind, int prize, int flag)) {
    ss_up_calls_reset_for_test();
    g_ss_up_calls.ss_up_music_pause = pause;
    g_ss_up_calls.ss_up_goal_jingle = goal;
    if (!pause) ss_up_calls_set_answer_for_test("ss_up_music_pause", 0);
    if (!goal) ss_up_calls_set_answer_for_test("ss_up_goal_jingle", 0);
}

inline int runtime_reset(void) {
    if (mem_init() != 1) return 0;
    mem_reset_for_test();
    ss_frames_reset_for_test();
    ss_hw_reset_for_test();
    sound_reset_for_test();
    v3d_warn_reset();
    ss_image_set_for_test(nullptr, 0);
    runner_calls(nullptr, nullptr);
    return 1;
}

} // namespace ss_test_kit
