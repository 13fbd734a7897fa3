// The special stage's course tables in play: the item stream and the pass mark, the course
// pieces, the checkpoint watcher, the event scripts, the judge of the ring quotas and the
// finish. Every routine runs in both ticks of a frame unless it looks at the tick kind itself.
#include "special/ss_camera.h"
#include "special/ss_course.h"
#include "special/ss_coursetab.h"
#include "special/ss_math.h"
#include "special/ss_model.h"
#include "special/ss_obj.h"
#include "special/ss_registry.h"
#include "special/ss_runner.h"
#include "special/ss_sound.h"
#include "special/ss_store.h"
#include "special/ss_util.h"
#include "special/ss_vars.h"

#include "host/log.h"
#include "host/mem.h"
#include "host/wrap.h"

namespace {

// Item-stream object data: the cursor into the item list and a word cleared at start.
constexpr u32 SS_IS_CURSOR = 0;
constexpr u32 SS_IS_SPARE = 4;
// The pass mark lies this far behind the player, the spawn point this far ahead.
constexpr s32 SS_PASS_BACK = 0x01000000;     // 256.0
constexpr s32 SS_PASS_BACK_FAR = 0x08000000; // 2048.0, in the two camera states below
constexpr s32 SS_SPAWN_AHEAD = 0x08000000;   // 2048.0
constexpr u8 SS_CAM_STATE_QUOTA_MET = 15;
constexpr u8 SS_CAM_STATE_FAR = 17;

// Course-piece data beyond the common fields: the node type and the three scales.
constexpr u32 SS_PIECE_TYPE = 0;
constexpr u32 SS_PIECE_SCALE_X = 32;
constexpr u32 SS_PIECE_SCALE_Y = 36;
constexpr u32 SS_PIECE_SCALE_Z = 40;
constexpr u32 SS_PIECE_MODEL_AT = 44; // 0: nothing drawn
constexpr s32 SS_ONE = 0x00010000;
// The pieces drawn: from one node behind the player's to five ahead.
constexpr s32 SS_PIECES_BEHIND = 1;
constexpr s32 SS_PIECES_AHEAD = 5;

// Event-script runner data; checkpoint watcher data.
constexpr u32 SS_ES_CURSOR = 0;
constexpr u32 SS_ES_COUNTER = 4;
constexpr u32 SS_CW_LAST_NODE = 0;
constexpr u32 SS_CW_TRIGGERS = 1;
// On the checkpoint node itself the reached trigger comes from 252.0 into it.
constexpr u32 SS_CHECKPOINT_REACH = 0x00FBFFFFu;

u32 player_data(void) {
    return ss_rd(SV_ss_player_data);
}
s32 fold(s32 t) {
    return t > SS_NODE_TYPE_FOLD ? t - SS_NODE_TYPE_FOLD : t;
}
// The raw node type byte; node 256 (after node 255) lies right behind the node area.
s32 node_type_at(u32 n) {
    return static_cast<s8>(mem_r8(ST_ss_course_nodes.addr + SS_NODE_SIZE * n));
}
int is_checkpoint(u32 n) {
    return fold(node_type_at(n)) == SS_CHECKPOINT_TYPE;
}
// The key of a place off the course's ends.
constexpr u32 SS_KEY_OFF = 0xFFFFFFFFu;
u32 walk_key(s32 node, s32 distance) {
    ss_NodeWalk(&node, &distance);
    if (node < 0) return SS_KEY_OFF;
    return ss_course_key(static_cast<u32>(node), static_cast<u32>(distance));
}

// One item into run list 2, set up by its kind's routine on its first run (this same tick).
void spawn_item(u32 entry) {
    const u32 rec = ss_Obj_Alloc(ss_run_list(2), nullptr);
    const u32 data = rec + SS_OBJ_DATA;
    const u32 kind =
        ss_at(ST_ss_item_kinds,
              static_cast<u32>(static_cast<s32>(static_cast<s8>(mem_r8(entry + SS_ITEM_KIND)))));
    ss_w32(rec + SS_OBJ_ROUTINE, mem_r32(kind + SS_KIND_SETUP));
    ss_w16(data + SS_OD_GOURAUD, mem_r16(kind + SS_KIND_GOURAUD));
    ss_w32(data + SS_OD_PASS_KEY, mem_r32(entry + SS_ITEM_KEY));
    ss_w32(data + SS_OD_X, static_cast<u32>(mem_r16(entry + SS_ITEM_X)) << 16);
    ss_w32(data + SS_OD_Y, static_cast<u32>(mem_r16(entry + SS_ITEM_Y)) << 16);
    ss_w32(data + SS_OD_Z, static_cast<u32>(mem_r16(entry + SS_ITEM_Z)) << 16);
    ss_w16(data + SS_OD_ANGLE_X, mem_r16(entry + SS_ITEM_ANGLE_X));
    ss_w16(data + SS_OD_ANGLE_Y, mem_r16(entry + SS_ITEM_ANGLE_Y));
    ss_w16(data + SS_OD_ANGLE_Z, mem_r16(entry + SS_ITEM_ANGLE_Z));
}

void start_script(u32 script) {
    const u32 d = ss_obj_create(ss_run_list(1), SS_ADDR_EventScript_Run);
    ss_w32(d + SS_ES_CURSOR, script);
    ss_w32(d + SS_ES_COUNTER, 0);
}

s32 ring_count(void) {
    return static_cast<s16>(ss_rd(SV_ss_rings));
}

void spawn_and_leave(u32 spawn, u32 data) {
    ss_call(spawn, 0);
    ss_Obj_Delete(data);
}

} // namespace

// ---- Item stream --------------------------------------------------------------------------

void ss_ItemStream_Copy(void) {
    u32 src = ST_ss_lwram_course.addr, dst = ST_ss_item_list.addr;
    ss_Mem_Copy32(&src, &dst, ST_ss_item_list.count);
}

void ss_ItemStream_Init(u32 data) {
    ss_w32(data + SS_IS_CURSOR, ST_ss_item_list.addr);
    ss_w32(data + SS_IS_SPARE, 0);
    ss_w32(ss_obj_routine_word(data), SS_ADDR_ItemStream_Run);
    ss_ItemStream_Copy();
}

void ss_ItemStream_Run(u32 data) {
    const u32 pl = player_data();
    const s32 node = static_cast<s8>(mem_r8(pl + SS_OD_NODE));
    const s32 dist = mem_rs32(pl + SS_OD_DIST);
    const u8 cam = mem_r8(ss_rd(SV_ss_camera_data) + SS_CAM_STATE);
    const s32 back = (cam == SS_CAM_STATE_QUOTA_MET || cam == SS_CAM_STATE_FAR) ? SS_PASS_BACK_FAR
                                                                                : SS_PASS_BACK;
    ss_wr(SV_ss_pass_mark, walk_key(node, wrap_add(dist, -back)));

    s32 an = node, ad = wrap_add(dist, SS_SPAWN_AHEAD);
    ss_NodeWalk(&an, &ad);
    if (an < 0) return; // the place ahead is off the course's end: nothing spawns this run
    const u32 ahead = ss_course_key(static_cast<u32>(an), static_cast<u32>(ad));

    // Unlike the console, the cursor stops at the end of the copied list: a list without its
    // end entry would otherwise go on to spawn the object pool's own bytes as items.
    const u32 end = ST_ss_item_list.addr + SS_ITEM_LIST_BYTES;
    u32 cur = mem_r32(data + SS_IS_CURSOR);
    while (cur < end && mem_r32(cur + SS_ITEM_KEY) <= ahead) {
        spawn_item(cur);
        cur += SS_ITEM_SIZE;
    }
    if (cur >= end)
        v3d_warn_once("ss-item-list-end",
                      "special stage: the item list has no end entry; no more items spawn");
    ss_w32(data + SS_IS_CURSOR, cur);
}

// ---- Course pieces --------------------------------------------------------------------------

void ss_CourseObjects_Init(void) {
    const u32 rec = ss_Obj_Alloc(ss_run_list(1), nullptr);
    const u32 data = rec + SS_OBJ_DATA;
    ss_w32(data + SS_OD_X, 0);
    ss_w32(data + SS_OD_Y, 0);
    ss_w32(data + SS_OD_Z, 0);
    ss_w32(rec + SS_OBJ_ROUTINE, SS_ADDR_CourseObjects_Spawn);
}

void ss_CourseObjects_Spawn(u32 data) {
    for (u32 i = 0;; i++) {
        // Unlike the console, a node file without its end gets one piece per node of the node
        // area and no more (the piece's node number is a byte).
        if (i == SS_NODE_COUNT) {
            v3d_warn_once("ss-nodes-no-end",
                          "special stage: the course has no end node; %u pieces made", i);
            break;
        }
        const u32 node = ss_course_node(i);
        const s32 t = static_cast<s8>(mem_r8(node + SS_NODE_TYPE));
        if (t <= 0) break;
        const u32 p = ss_obj_create(ss_run_list(1), SS_ADDR_CoursePiece_Draw);
        const u32 piece = ST_ss_pieces.addr + SS_PIECE_SIZE * static_cast<u32>(t);
        ss_w8(p + SS_PIECE_TYPE, static_cast<u8>(t));
        ss_w16(p + SS_OD_ANGLE_Y, mem_r16(node + SS_NODE_HEADING));
        ss_w32(p + SS_OD_X, mem_r32(node + SS_NODE_X));
        ss_w32(p + SS_OD_Y, mem_r32(node + SS_NODE_Y));
        ss_w32(p + SS_OD_Z, mem_r32(node + SS_NODE_Z));
        ss_w16(p + SS_OD_ANGLE_X, mem_r16(piece + SS_PIECE_ANGLE_X));
        ss_w16(p + SS_OD_ANGLE_Z, mem_r16(piece + SS_PIECE_ANGLE_Z));
        ss_w32(p + SS_PIECE_SCALE_Y, SS_ONE);
        ss_w32(p + SS_PIECE_SCALE_Z, static_cast<u32>(-SS_ONE));
        ss_w32(p + SS_PIECE_MODEL_AT, 0);
        const s32 m = mem_rs32(piece + SS_PIECE_MODEL);
        if (m != 0) {
            ss_w32(p + SS_PIECE_SCALE_X, static_cast<u32>(m < 0 ? SS_ONE : -SS_ONE));
            ss_w32(p + SS_PIECE_MODEL_AT, m < 0 ? 0u - static_cast<u32>(m) : static_cast<u32>(m));
        }
        ss_w16(p + SS_OD_GOURAUD,
               mem_r16(ST_ss_piece_gouraud.addr + 2u * static_cast<u32>(fold(t))));
        ss_w8(p + SS_OD_NODE, static_cast<u8>(i));
    }
    ss_Obj_Delete(data);
}

void ss_CoursePiece_Draw(u32 data) {
    if (ss_rd(SV_ss_tick_kind) == 0) return;
    const s32 diff = static_cast<s32>(mem_r8(data + SS_OD_NODE)) -
                     static_cast<s32>(mem_r8(player_data() + SS_OD_NODE));
    if (diff < -SS_PIECES_BEHIND || diff > SS_PIECES_AHEAD) return;
    ss_Mtx_Push();
    ss_Mtx_Translate(mem_rs32(data + SS_OD_X), mem_rs32(data + SS_OD_Y), mem_rs32(data + SS_OD_Z));
    ss_Mtx_RotY(mem_r16(data + SS_OD_ANGLE_Y));
    ss_Mtx_RotX(mem_r16(data + SS_OD_ANGLE_X));
    ss_Mtx_RotZ(mem_r16(data + SS_OD_ANGLE_Z));
    const u32 model = mem_r32(data + SS_PIECE_MODEL_AT);
    if (model != 0) {
        ss_Mtx_Scale(mem_rs32(data + SS_PIECE_SCALE_X), mem_rs32(data + SS_PIECE_SCALE_Y),
                     mem_rs32(data + SS_PIECE_SCALE_Z));
        Ss_DrawModel(data, model);
    }
    ss_Mtx_Pop();
}

// ---- Checkpoints and scripts ----------------------------------------------------------------

void ss_Checkpoints_Init(void) {
    const u32 rec = ss_Obj_Alloc(ss_run_list(1), nullptr);
    const u32 w = rec + SS_OBJ_DATA;
    ss_w8(w + SS_CW_LAST_NODE, 0);
    ss_w8(w + SS_CW_TRIGGERS, 0);
    ss_wr(SV_ss_stage_phase, SS_PH_START);
    ss_w32(rec + SS_OBJ_ROUTINE, SS_ADDR_Checkpoint_Watch);
    start_script(ST_ss_script_stage.addr);
    const u32 q = ss_at(ST_ss_quotas, ss_stage_entry());
    ss_wr(SV_ss_quota_first, mem_rs16(q));
    ss_wr(SV_ss_quota_final, mem_rs16(q + 2));
    ss_wr(SV_ss_result_flags, 0);
    ss_obj_create(ss_run_list(1), SS_ADDR_FloorClamp);
    const u32 fade = ss_obj_create(ss_run_list(1), SS_ADDR_FadeTrigger);
    ss_w8(fade, 0);
}

int ss_StageOver_Test(void) {
    return ss_rd(SV_ss_stage_phase) == SS_PH_OVER;
}

void ss_Checkpoint_Watch(u32 data) {
    if (ss_rd(SV_ss_stage_phase) == SS_PH_FINAL_REACHED) {
        ss_Obj_Delete(data);
        return;
    }
    const u32 pl = player_data();
    const u32 n = mem_r8(pl + SS_OD_NODE);
    const int hit = (is_checkpoint(n) && mem_r32(pl + SS_OD_DIST) > SS_CHECKPOINT_REACH) ||
                    is_checkpoint(n + 1);
    if (!hit) return;
    if (mem_r8(data + SS_CW_LAST_NODE) >= n) return; // this node has triggered already
    ss_w8(data + SS_CW_LAST_NODE, static_cast<u8>(n));
    const u8 k = static_cast<u8>(mem_r8(data + SS_CW_TRIGGERS) + 1);
    ss_w8(data + SS_CW_TRIGGERS, k);
    ss_wr(SV_ss_stage_phase, k);
    start_script(mem_r32(ss_at(ST_ss_trigger_scripts, k)));
}

void ss_EventScript_Run(u32 data) {
    u32 cur = mem_r32(data + SS_ES_CURSOR);
    if (mem_rs32(cur + SS_EVENT_TIME) < 0) {
        ss_Obj_Delete(data);
        return;
    }
    while (mem_r32(cur + SS_EVENT_TIME) == mem_r32(data + SS_ES_COUNTER)) {
        ss_obj_create(ss_run_list(1), mem_r32(cur + SS_EVENT_ROUTINE));
        cur += SS_EVENT_SIZE;
        ss_w32(data + SS_ES_CURSOR, cur);
        if (mem_rs32(cur + SS_EVENT_TIME) < 0) {
            ss_Obj_Delete(data);
            return;
        }
    }
    ss_w32(data + SS_ES_COUNTER, mem_r32(data + SS_ES_COUNTER) + 1);
}

void ss_Evt_GetRingsMsg(u32 data) {
    spawn_and_leave(SS_ADDR_GetRingsMsg_Spawn, data);
}
void ss_Evt_ToGoMsg(u32 data) {
    spawn_and_leave(SS_ADDR_ToGoMsg_Spawn, data);
}
void ss_Evt_NotEnoughMsg(u32 data) {
    spawn_and_leave(SS_ADDR_NotEnoughMsg_Spawn, data);
}
void ss_Evt_BannerA(u32 data) {
    spawn_and_leave(SS_ADDR_BannerA_Spawn, data);
}
void ss_Evt_BannerB(u32 data) {
    spawn_and_leave(SS_ADDR_BannerB_Spawn, data);
}

void ss_Checkpoint_Judge(u32 data) {
    u32 script;
    if (ss_rd(SV_ss_stage_phase) == SS_PH_FIRST_REACHED) {
        ss_wr(SV_ss_result_flags, SS_RES_FIRST_MET);
        if (ring_count() < ss_rd(SV_ss_quota_first)) {
            ss_wr(SV_ss_result_flags, SS_RES_FIRST_MISSED);
            ss_Snd_StartSeq(7, 0, 8);
            ss_Cd_PauseAudioSaveRegs();
            ss_wr(SV_ss_pause_lock, 1); // the pause button is ignored from now on
            script = ST_ss_script_first_missed.addr;
        } else {
            ss_Snd_StartSeq(7, 0, 7);
            script = ST_ss_script_first_met.addr;
        }
    } else if (ring_count() < ss_rd(SV_ss_quota_final)) {
        ss_wr(SV_ss_result_flags, ss_rd(SV_ss_result_flags) | SS_RES_FINAL_MISSED);
        script = ST_ss_script_final_missed.addr;
    } else {
        ss_wr(SV_ss_result_flags, ss_rd(SV_ss_result_flags) | SS_RES_FINAL_MET);
        script = ST_ss_script_final_met.addr;
    }
    start_script(script);
    ss_Obj_Delete(data);
}

void ss_Stage_Finish(u32 data) {
    ss_wr(SV_ss_stage_phase, SS_PH_OVER);
    if (ring_count() < ss_rd(SV_ss_quota_final)) {
        ss_Snd_StartSeq(7, 0, 10);
    } else if ((ss_hook_goal_jingle(3) & 1) == 0) {
        ss_Snd_StartSeq(7, 0, 9);
    }
    ss_Obj_Delete(data);
}
