// The special stage's goal sequence: the stage director with its event list, the goal object
// and its six phases, the sparkles around it and the prize sign.
#include "special/ss_course.h"
#include "special/ss_figure.h"
#include "special/ss_goal.h"
#include "special/ss_math.h"
#include "special/ss_model.h"
#include "special/ss_obj.h"
#include "special/ss_objects.h"
#include "special/ss_player.h"
#include "special/ss_registry.h"
#include "special/ss_render.h"
#include "special/ss_runner.h"
#include "special/ss_sound.h"
#include "special/ss_sprite.h"
#include "special/ss_stage.h"
#include "special/ss_store.h"
#include "special/ss_util.h"
#include "special/ss_vars.h"

#include "host/log.h"
#include "host/mem.h"
#include "host/wrap.h"

namespace {

// Runs the special stage's ending as a set of objects whose routines replace themselves as they
// move on. The director counts ticks and fires listed events, which make the goal, start the sound
// and fades, and hand the camera over. The goal steps through its phases, and its decision steers
// the separate sparkle spawner through the shared stop and interval variables. Followers find the
// goal through ss_goal_data, so its set-up has to run before they read it. ss_prize chooses
// between the phased goal and an undrawn still one that leaves the scene to the sign.
constexpr s32 SS_GOAL_START_AHEAD = 0x01000000; // 256.0
constexpr s32 SS_GOAL_FULL_SCALE = 0x00010000;
// 128 ticks of 512 make exactly 65536, so the model reaches full scale on the last tick of the
// grow phase. Change this together with SS_GOAL_GROW_TICKS.
constexpr s32 SS_GOAL_GROW_STEP = 512;
// Over the 180 approach ticks this takes about 192.0 off the starting 256.0, so the goal stops
// about 64.0 ahead of the player. The drop below adds up to about 88.0 in the same time.
constexpr s32 SS_GOAL_APPROACH_STEP = 69905; // 1.0667 closer a tick
constexpr s32 SS_GOAL_APPROACH_DROP = 32039; // 0.4889 down a tick
constexpr s32 SS_GOAL_FLY_STEP = 0x00080000; // 8.0 further a tick
constexpr u32 SS_GOAL_FLY_LIMIT = 0x07FFFFFFu;
constexpr s32 SS_GOAL_FLY_END = 0x08000000;  // 2048.0
constexpr s32 SS_GOAL_FLY_RISE = 0x00035000; // 3.3125 up a tick
constexpr u32 SS_GOAL_WAIT_TICKS = 90;
constexpr u32 SS_GOAL_GROW_TICKS = 128;
constexpr u32 SS_GOAL_DECIDE_TICKS = 120;
constexpr u32 SS_GOAL_APPROACH_TICKS = 180;
constexpr u32 SS_GOAL_IDLE_TICKS = 330;
constexpr u32 SS_GOAL_FIRST_SPARKLE = 4;
constexpr u32 SS_GOAL_SPARKLE_EVERY = 16;
constexpr u16 SS_GOAL_SPIN_STEP = 512;
constexpr u16 SS_GOAL_GOURAUD = 0x1AC7; // SS_GOAL_GOURAUD_VRAM / 8

// The player's state and requested animation the goal's decision sets.
constexpr u8 SS_PLAYER_STATE_WON = 12, SS_PLAYER_STATE_MISSED = 13;
constexpr u16 SS_PLAYER_ANIM_WON = 9, SS_PLAYER_ANIM_MISSED = 8;
constexpr u32 SS_SPARKLE_STOP_MISSED = 4;
constexpr u32 SS_SPARKLE_INTERVAL_MET = 1;

constexpr u16 SS_SPARKLE_START_SPEED = 0x0100;
constexpr u32 SS_SPARKLE_START_INTERVAL = 3;
constexpr u16 SS_SPARKLE_SPIN_STEP = 127;
// Sixteen steps go once round the 16-bit angle, so sixteen trail sparkles in a row spread evenly
// over the ring.
constexpr u16 SS_TSPARKLE_HEADING_STEP = 0x1000;
// At the starting speed of 0x0100 a trail sparkle moves for 64 logic ticks and is deleted on the
// 65th.
constexpr u16 SS_TSPARKLE_START_LIFE = 0x4000;
constexpr s32 SS_TSPARKLE_RADIUS = 0x00500000; // 80.0 from the course line
constexpr u32 SS_TSPARKLE_SPREAD = 0x00800000; // 128.0 ahead of the goal at back distance 0
constexpr s16 SS_SPARKLE_LAST_FRAME = 11;
constexpr u32 SS_SPARKLE_COLOURS = 16; // one table of the stage's colours
constexpr u32 SS_SPARKLE_COPIES = 8;
constexpr u32 SS_SPARKLE_SPAN = 42; // a goal sparkle lies up to 42.0 from the goal each way
constexpr u32 SS_SCREEN_W = 320, SS_SCREEN_H = 224;

constexpr u32 SS_SIGN_START_WAIT = 135;
constexpr s32 SS_SIGN_WIDEN = 4;
constexpr s32 SS_SIGN_FULL = 0x0100;
constexpr s32 SS_SIGN_X = 0x00A00000; // 160.0: the screen's middle
constexpr s32 SS_SIGN_Y = 0x00380000; // 56.0: its upper quarter

// The goal hook's answer and the pause word the goal start leaves.
constexpr int SS_HOOK_PLAYED = 1, SS_HOOK_KEEP_CD = 2;
constexpr u16 SS_GOAL_COLOUR_ENABLE = 0x0071;

u32 player_data(void) {
    return ss_rd(SV_ss_player_data);
}
u32 goal_data(void) {
    return ss_rd(SV_ss_goal_data);
}
// The goal's data for the sparkles that follow it, or 0 when the goal was never set up.
// Unlike the console, which read the goal at address 0 when the pool was full as the director
// made it (the scratch record never runs its set-up, so ss_goal_data keeps the image's 0), the
// sparkles that need a goal are then left out, with one warning.
u32 followed_goal(void) {
    const u32 g = goal_data();
    if (g == 0)
        v3d_warn_once("ss-goal-missing", "special stage: the goal was never set up (the object "
                                         "pool was full); its trail sparkles are left out");
    return g;
}
// A new record in run list 3 with its routine; the record's data address.
u32 spawn3(u32 routine) {
    // The caller gets the data address, not the record's, so fields of the new object can be
    // filled in before its routine first runs.
    const u32 rec = ss_Obj_Alloc(ss_run_list(3), nullptr);
    ss_w32(rec + SS_OBJ_ROUTINE, routine);
    return rec + SS_OBJ_DATA;
}
// The low 16 bits of the next random number.
u32 rand16(void) {
    return static_cast<u32>(ss_Rand_Next()) & 0xFFFFu;
}
void fade(u32 entry, s32 speed) {
    // The entry holds three 16-bit colour parts in a row.
    Ss_FadeStartKeepEnable(mem_r16(entry), mem_r16(entry + 2), mem_r16(entry + 4), speed);
}
// The end of a phase: its counter reads 1. Otherwise the counter goes down by 1.
int phase_ends(u32 data) {
    // A phase given n lasts n ticks: 90 is counted down 89 times and the 90th call finds 1. The
    // counter stays at 1 afterwards, so the caller has to start the next phase or the end is
    // reported again. A start value of 0 would wrap round and not end for 2^32 ticks, so counters
    // start at 1 or more.
    const u32 n = mem_r32(data + SS_GOAL_COUNTER);
    if (n == 1) return 1;
    ss_w32(data + SS_GOAL_COUNTER, n - 1);
    return 0;
}
void next_phase(u32 data, u32 counter, u32 phase) {
    ss_w32(data + SS_GOAL_COUNTER, counter);
    ss_w32(data + SS_GOAL_PHASE, phase);
}
// The arrival's jingle (hook kind 2), unless the host played its own.
void arrival_jingle(void) {
    // The approach phase and the sign both end here, but not in the same sequence: the phases run
    // only when ss_prize is not 1, and the sign is made only when it is.
    if ((ss_hook_goal_jingle(2) & SS_HOOK_PLAYED) == 0) ss_Snd_StartSeq(6, 0, 12);
}
void place_at_course_point(u32 data) {
    // Reads the point the last ss_CoursePosition call left in the shared work area, so nothing
    // else may ask for a course position between that call and this one.
    ss_ws16(data + SS_OD_ANGLE_Y, ss_rd(SV_ss_course_heading));
    ss_ws32(data + SS_OD_X, ss_rd(SV_ss_course_x));
    ss_ws32(data + SS_OD_Y, ss_rd(SV_ss_course_y));
    ss_ws32(data + SS_OD_Z, ss_rd(SV_ss_course_z));
}
// A screen or goal sparkle's logic tick: frames 0 to 10, deleted on reading 11.
void sparkle_age(u32 data) {
    const s16 f = mem_rs16(data + SS_OD_FRAME);
    // Eleven logic ticks take the frame from 0 to 11 and the twelfth deletes the object.
    if (f == SS_SPARKLE_LAST_FRAME)
        ss_Obj_Delete(data);
    else
        ss_ws16(data + SS_OD_FRAME, f + 1);
}
void billboard_at(u32 data) {
    ss_Mtx_Push();
    ss_Mtx_Translate(mem_rs32(data + SS_OD_X), mem_rs32(data + SS_OD_Y), mem_rs32(data + SS_OD_Z));
    Ss_DrawBillboard(data);
    ss_Mtx_Pop();
}

} // namespace

// ---- Director and events ---------------------------------------------------------------------

void Ss_StageDirectorInit(u32 data) {
    ss_w32(data + SS_DIR_COUNT, 0);
    // The camera routine reads the low byte of this word back and holds the player on that node
    // for as long as it runs.
    ss_wr(SV_ss_director_node, mem_r8(player_data() + SS_PD_NODE) + 5u);
    ss_w32(data + SS_DIR_NEXT, ST_ss_goal_events.addr);
    ss_obj_set_routine(data, SS_ADDR_Ss_StageDirector);
}

// Counts first, so the first tick is 1, then runs each event whose tick has come. The list has to
// be in rising order of tick, because an entry that is not yet due holds back those behind it.
void Ss_StageDirector(u32 data) {
    const u32 count = mem_r32(data + SS_DIR_COUNT) + 1;
    ss_w32(data + SS_DIR_COUNT, count);
    // Loops so that several events with the same tick, or ones already overdue, run in one call
    // and in list order.
    for (;;) {
        const u32 e = mem_r32(data + SS_DIR_NEXT);
        const u32 tick = mem_r32(e);
        // The cursor is left standing on the end mark, so later ticks stop here again and only the
        // count goes on.
        if (tick == SS_GOAL_EVENTS_END || count < tick) break;
        // The cursor moves on before the event runs.
        ss_w32(data + SS_DIR_NEXT, e + SS_GOAL_EVENT_SIZE);
        ss_call(mem_r32(e + 4), data);
    }
}

void Ss_EvSpawnGoal(u32) {
    spawn3(SS_ADDR_Ss_ObjGoalInit);
}

void Ss_EvStart(u32) {
    // The hook answers with two separate bits: the host may play its own jingle, keep the CD music
    // going, or both. Each bit skips only its own step.
    const int r = ss_hook_goal_jingle(1);
    if ((r & SS_HOOK_KEEP_CD) == 0) ss_Cd_PauseAudioSaveRegs();
    if ((r & SS_HOOK_PLAYED) == 0) ss_Snd_StartSeq(6, 0, 11);
    ss_wr(SV_ss_pause_lock, 1);
    ss_w16(SS_COLOUR_ENABLE, SS_GOAL_COLOUR_ENABLE);
    // Tint to the stage's colour, go white, hold, and come back: the faders run one by one.
    fade(ss_at(ST_ss_goal_fade_colours, ss_stage_entry()), 6);
    Ss_FadeStartKeepEnable(255, 255, 255, 6);
    Ss_FadeStartKeepEnable(255, 255, 255, 2);
    Ss_FadeStartKeepEnable(0, 0, 0, 5);
}

void Ss_EvCamera(u32) {
    // The sign is asked for on the prize setting alone; its set-up then deletes it again if the
    // final quota was not met.
    if (ss_rd(SV_ss_prize) == 1) spawn3(SS_ADDR_Ss_ObjSignInit);
    // Takes over the existing camera object rather than making a new one. The camera set-up may
    // take ss_goal_data as its target, so the goal has to be set up by then.
    ss_obj_set_routine(ss_rd(SV_ss_camera_data), SS_ADDR_Ss_CameraInit);
}

// ---- The goal ------------------------------------------------------------------------------

u32 ss_goal_on_player(u32 data, s32 d) {
    // The distance and node are stored before the call because ss_CoursePosition works from the
    // object's own fields. The node is the player's even when d reaches far ahead.
    const u32 p = player_data();
    ss_ws32(data + SS_OD_DIST, wrap_add(mem_rs32(p + SS_PD_DIST), d));
    ss_w8(data + SS_OD_NODE, mem_r8(p + SS_PD_NODE));
    return ss_CoursePosition(data);
}

// The rise is kept apart from the position and added to a fresh course height on each call, so it
// does not pile up in Y from tick to tick. The last line replaces the plain course Y that the
// placement has just written.
void Ss_GoalTrack(u32 data) {
    ss_goal_on_player(data, mem_rs32(data + SS_GOAL_AHEAD));
    place_at_course_point(data);
    ss_ws32(data + SS_OD_Y, wrap_add(mem_rs32(data + SS_GOAL_RISE), ss_rd(SV_ss_course_y)));
}

void Ss_ObjGoalInit(u32 data) {
    // The still goal has no phases and draws nothing; it only stays at the player's place so that
    // ss_goal_data keeps pointing at a live position.
    ss_obj_set_routine(data,
                       ss_rd(SV_ss_prize) == 1 ? SS_ADDR_Ss_ObjGoalStill : SS_ADDR_Ss_ObjGoal);
    // From here on the sparkles and the camera can find the goal; until then they read whatever
    // the variable held.
    ss_wr(SV_ss_goal_data, data);
    // A scale of 0 keeps the model out of sight through the wait phase, although it is already
    // tracked and drawn.
    ss_w32(data + SS_GOAL_SCALE, 0);
    next_phase(data, SS_GOAL_WAIT_TICKS, SS_GPH_WAIT);
    ss_w32(data + SS_OD_MODEL, ST_ss_goal_model.addr);
    ss_w16(data + SS_OD_GOURAUD, SS_GOAL_GOURAUD);
    ss_w16(data + SS_GOAL_SPIN, 0);
    ss_w32(data + SS_GOAL_RISE, 0);
    ss_ws32(data + SS_GOAL_AHEAD, SS_GOAL_START_AHEAD);
    ss_goal_on_player(data, SS_GOAL_START_AHEAD);
    // The heading comes with the first tracking.
    ss_ws32(data + SS_OD_X, ss_rd(SV_ss_course_x));
    ss_ws32(data + SS_OD_Y, ss_rd(SV_ss_course_y));
    ss_ws32(data + SS_OD_Z, ss_rd(SV_ss_course_z));
}

void Ss_ObjGoal(u32 data) {
    // The phase value is a byte offset into a table of routine addresses, so it has to be a
    // multiple of 4. The phase runs before the tracking so that a change of distance or rise shows
    // in the same tick.
    ss_call(mem_r32(ST_ss_goal_phases.addr + mem_r32(data + SS_GOAL_PHASE)), data);
    Ss_GoalTrack(data);
    if (ss_draw_tick()) {
        ss_Mtx_Push();
        ss_Mtx_Translate(mem_rs32(data + SS_OD_X), mem_rs32(data + SS_OD_Y),
                         mem_rs32(data + SS_OD_Z));
        // The spin is added to the course heading instead of replacing it, so the goal turns
        // relative to the course.
        ss_Mtx_RotY(
            static_cast<u32>(mem_rs16(data + SS_GOAL_SPIN) + mem_rs16(data + SS_OD_ANGLE_Y)));
        const s32 s = mem_rs32(data + SS_GOAL_SCALE);
        ss_Mtx_Scale(s, s, s);
        Ss_DrawModel(data, mem_r32(data + SS_OD_MODEL));
        ss_Mtx_Pop();
        return;
    }
    // Reached in logic ticks only, unlike the phase and tracking above, which run in draw ticks
    // too. The 16-bit angle comes round after 128 such steps.
    ss_w16(data + SS_GOAL_SPIN, static_cast<u16>(mem_r16(data + SS_GOAL_SPIN) + SS_GOAL_SPIN_STEP));
    Ss_ColourCycle(ST_ss_goal_cycle.addr, SV_ss_goal_cycle_phase.addr, SS_GOAL_GOURAUD_VRAM,
                   SS_GOAL_GOURAUD_GROUPS);
}

void Ss_ObjGoalStill(u32 data) {
    ss_goal_on_player(data, 0);
    place_at_course_point(data);
}

void Ss_ObjGoalFollow(u32 data) {
    Ss_GoalTrack(data);
}

void Ss_GoalPhaseWait(u32 data) {
    if (phase_ends(data)) next_phase(data, SS_GOAL_GROW_TICKS, SS_GPH_GROW);
}

void Ss_GoalPhaseGrow(u32 data) {
    // The scale is held at 1.0, so a larger step or a longer phase would not blow the model up.
    const s32 s = mem_rs32(data + SS_GOAL_SCALE) + SS_GOAL_GROW_STEP;
    ss_ws32(data + SS_GOAL_SCALE, s < SS_GOAL_FULL_SCALE ? s : SS_GOAL_FULL_SCALE);
    if (phase_ends(data)) next_phase(data, SS_GOAL_DECIDE_TICKS, SS_GPH_DECIDE);
}

// The result flags are read only when the phase's 120 ticks are over. The outcome then goes to
// three places: the player's figure, the sparkle spawner's shared variables and the goal's next
// phase.
void Ss_GoalPhaseDecide(u32 data) {
    if (!phase_ends(data)) return;
    const u32 f = mem_r32(player_data() + SS_PD_FIGURE);
    // Only the missed bit counts: a final quota neither met nor missed approaches.
    if (ss_rd(SV_ss_result_flags) & SS_RES_FINAL_MISSED) {
        ss_w16(f + SS_FIG_ANIM_REQ, SS_PLAYER_ANIM_MISSED);
        ss_w8(f + SS_FIG_STATE, SS_PLAYER_STATE_MISSED);
        // Any value but 0 makes the spawner delete itself on its next tick; the goal sheds its own
        // sparkles while it flies off.
        ss_wr(SV_ss_sparkle_stop, SS_SPARKLE_STOP_MISSED);
        // The fly-away phase does not use its counter as a length but as the time to its next
        // sparkle.
        next_phase(data, SS_GOAL_FIRST_SPARKLE, SS_GPH_FLY_AWAY);
    } else {
        ss_w16(f + SS_FIG_ANIM_REQ, SS_PLAYER_ANIM_WON);
        ss_w8(f + SS_FIG_STATE, SS_PLAYER_STATE_WON);
        // The spawner picks this up when it next reloads its countdown, and from then on spawns on
        // every tick instead of every third.
        ss_wr(SV_ss_sparkle_interval, SS_SPARKLE_INTERVAL_MET);
        next_phase(data, SS_GOAL_APPROACH_TICKS, SS_GPH_APPROACH);
    }
}

// Moves the goal on every one of its 180 ticks, the last included, because the step comes before
// the test for the end. Y grows downward, so the growing rise value lowers the goal.
void Ss_GoalPhaseApproach(u32 data) {
    ss_ws32(data + SS_GOAL_AHEAD, wrap_sub(mem_rs32(data + SS_GOAL_AHEAD), SS_GOAL_APPROACH_STEP));
    ss_ws32(data + SS_GOAL_RISE, wrap_add(mem_rs32(data + SS_GOAL_RISE), SS_GOAL_APPROACH_DROP));
    if (!phase_ends(data)) return;
    arrival_jingle();
    next_phase(data, SS_GOAL_IDLE_TICKS, SS_GPH_IDLE);
}

// Does nothing, but has to exist because Ss_ObjGoal calls through the phase table on every tick.
// The goal keeps its last distance and rise and goes on tracking and spinning.
void Ss_GoalPhaseIdle(u32) {}

// Sends the goal ahead and upward, leaving a sparkle on the 4th tick and on every 16th after it:
// 4, 20, 36 and so on.
void Ss_GoalPhaseFlyAway(u32 data) {
    if (mem_r32(data + SS_GOAL_COUNTER) == 1) {
        spawn3(SS_ADDR_Ss_GoalSparkleInit);
        ss_w32(data + SS_GOAL_COUNTER, SS_GOAL_SPARKLE_EVERY);
    } else {
        ss_w32(data + SS_GOAL_COUNTER, mem_r32(data + SS_GOAL_COUNTER) - 1);
    }
    const u32 d = mem_r32(data + SS_GOAL_AHEAD) + static_cast<u32>(SS_GOAL_FLY_STEP);
    // From 256.0 in steps of 8.0 the distance reaches 2048.0 on the 224th tick. The goal then
    // changes to a routine that tracks but does not draw, so it disappears while trail sparkles
    // can still follow its position.
    if (d > SS_GOAL_FLY_LIMIT) {
        ss_obj_set_routine(data, SS_ADDR_Ss_ObjGoalFollow);
        ss_ws32(data + SS_GOAL_AHEAD, SS_GOAL_FLY_END);
    } else {
        ss_w32(data + SS_GOAL_AHEAD, d);
    }
    ss_ws32(data + SS_GOAL_RISE, wrap_sub(mem_rs32(data + SS_GOAL_RISE), SS_GOAL_FLY_RISE));
}

// ---- The sparkle spawner ---------------------------------------------------------------------

void Ss_ObjSparkleSpawnerInit(u32 data) {
    const u32 table = mem_r32(ss_at(ST_ss_sparkle_colours, ss_stage_entry()));
    u32 dst = SS_SPARKLE_VRAM;
    for (u32 k = 0; k < SS_SPARKLE_COPIES; k++) {
        // The source goes back to the table's start for each copy while the destination runs on,
        // which lays the eight copies end to end.
        u32 src = table;
        ss_Mem_Copy16(&src, &dst, SS_SPARKLE_COLOURS);
    }
    ss_wr(SV_ss_sparkle_speed, SS_SPARKLE_START_SPEED);
    ss_wr(SV_ss_sparkle_interval, SS_SPARKLE_START_INTERVAL);
    ss_w16(data + SS_SPAWNER_COUNTDOWN, SS_SPARKLE_START_INTERVAL);
    ss_w32(data + SS_SPAWNER_INDEX, 0);
    ss_w16(data + SS_SPAWNER_HEADING, 0);
    ss_wr(SV_ss_sparkle_spin, 0);
    ss_wr(SV_ss_sparkle_stop, 0);
    ss_obj_set_routine(data, SS_ADDR_Ss_ObjSparkleSpawner);
}

void Ss_ObjSparkleSpawner(u32 data) {
    // One spin shared by all trail sparkles turns their ring as a whole. It moves even on ticks
    // without a spawn, and stands still once the spawner is gone, while sparkles already made live
    // out their time.
    ss_wr(SV_ss_sparkle_spin, static_cast<u16>(ss_rd(SV_ss_sparkle_spin) + SS_SPARKLE_SPIN_STEP));
    if (ss_rd(SV_ss_sparkle_stop) != 0) {
        ss_Obj_Delete(data);
        return;
    }
    const u16 left = mem_r16(data + SS_SPAWNER_COUNTDOWN);
    // Spawning at 1 rather than 0 makes an interval of n give one sparkle every n ticks; 3 goes 3,
    // 2, spawn.
    if (left != 1) {
        ss_w16(data + SS_SPAWNER_COUNTDOWN, static_cast<u16>(left - 1));
        return;
    }
    const u32 rec = ss_Obj_Alloc(ss_run_list(3), nullptr);
    // The index is a byte offset that alternates between 4 and 0. It starts at 0 and moves before
    // use, so the first sparkle takes the table's second set-up.
    u32 i = mem_r32(data + SS_SPAWNER_INDEX) + 4;
    if (i == 8) i = 0;
    ss_w32(data + SS_SPAWNER_INDEX, i);
    const u32 setup = mem_r32(ST_ss_sparkle_setups.addr + i);
    if (setup == SS_SPARKLE_SETUP_TRAIL)
        Ss_SpawnTrailSparkle(rec, data);
    else if (setup == SS_SPARKLE_SETUP_SCREEN)
        Ss_SpawnScreenSparkle(rec);
    else if (ss_trace)
        v3d_log("special stage: sparkle set-up %08X has no routine\n", setup);
    // The interval is read afresh at each reload, which is how the goal's decision changes the
    // rate without touching the spawner.
    ss_w16(data + SS_SPAWNER_COUNTDOWN, static_cast<u16>(ss_rd(SV_ss_sparkle_interval)));
}

void Ss_SpawnTrailSparkle(u32 rec, u32 spawner) {
    ss_w32(rec + SS_OBJ_ROUTINE, SS_ADDR_Ss_TrailSparkleInit);
    // Only trail sparkles move the heading on, so the screen sparkles in between leave no gaps in
    // the ring.
    const u16 heading = mem_r16(spawner + SS_SPAWNER_HEADING);
    ss_w16(rec + SS_OBJ_DATA + SS_TSPARKLE_HEADING, heading);
    ss_w16(spawner + SS_SPAWNER_HEADING, static_cast<u16>(heading + SS_TSPARKLE_HEADING_STEP));
}

void Ss_SpawnScreenSparkle(u32 rec) {
    ss_w32(rec + SS_OBJ_ROUTINE, SS_ADDR_Ss_ScreenSparkleInit);
}

// ---- Trail, screen and goal sparkles -----------------------------------------------------------

void ss_tsparkle_place(u32 data) {
    const u32 g = followed_goal();
    if (g == 0) return;
    ss_w8(data + SS_OD_NODE, mem_r8(g + SS_OD_NODE));
    // The back distance runs from 0 to just under 256.0, so the sparkle lies between 128.0 ahead
    // of the goal and almost 128.0 behind it.
    ss_w32(data + SS_OD_DIST,
           mem_r32(g + SS_OD_DIST) - mem_r32(data + SS_TSPARKLE_BACK) + SS_TSPARKLE_SPREAD);
    ss_CoursePosition(data);
    const s32 gy = mem_rs32(g + SS_OD_Y), cy = ss_rd(SV_ss_course_y);
    ss_ws32(data + SS_OD_X, ss_rd(SV_ss_course_x));
    // The smaller Y is the higher one, so a goal that has dropped below the course line does not
    // pull the sparkles down with it.
    ss_ws32(data + SS_OD_Y, gy < cy ? gy : cy);
    ss_ws32(data + SS_OD_Z, ss_rd(SV_ss_course_z));
}

void Ss_TrailSparkleInit(u32 data) {
    const u32 g = followed_goal();
    if (g == 0) {
        ss_Obj_Delete(data);
        return;
    }
    // The heading is taken once, so the sparkle keeps the facing the goal had at this moment
    // although its place is worked out again on each logic tick.
    ss_w16(data + SS_OD_ANGLE_Y, mem_r16(g + SS_OD_ANGLE_Y));
    ss_w32(data + SS_TSPARKLE_BACK, rand16() << 8);
    ss_w32(data + SS_OD_SPRITE, ST_ss_sparkle_sprite.addr);
    ss_w16(data + SS_OD_FRAME, 0);
    ss_w8(data + SS_OD_ANIM_INDEX, 0);
    ss_w8(data + SS_OD_ANIM_DELAY, 1);
    ss_obj_set_routine(data, SS_ADDR_Ss_TrailSparkle);
    ss_w16(data + SS_TSPARKLE_LIFE, SS_TSPARKLE_START_LIFE);
    ss_tsparkle_place(data);
    Ss_AnimStep(data, ST_ss_tsparkle_anim.addr);
}

void Ss_TrailSparkle(u32 data) {
    if (ss_draw_tick()) {
        ss_Mtx_Push();
        ss_Mtx_Translate(mem_rs32(data + SS_OD_X), mem_rs32(data + SS_OD_Y),
                         mem_rs32(data + SS_OD_Z));
        ss_Mtx_RotY(mem_r16(data + SS_OD_ANGLE_Y));
        // The order makes the ring: move to the course point, face along the course, roll by the
        // shared spin plus the sparkle's own heading, and only then step 80.0 out along the rolled
        // axis.
        ss_Mtx_RotZ(static_cast<u32>(static_cast<s16>(ss_rd(SV_ss_sparkle_spin)) +
                                     mem_rs16(data + SS_TSPARKLE_HEADING)));
        ss_Mtx_Translate(0, SS_TSPARKLE_RADIUS, 0);
        Ss_DrawBillboard(data);
        ss_Mtx_Pop();
        return;
    }
    const s16 life = mem_rs16(data + SS_TSPARKLE_LIFE);
    const s16 speed = static_cast<s16>(ss_rd(SV_ss_sparkle_speed));
    // Testing before the subtraction keeps the life from going below 0. A higher shared speed
    // shortens the life of sparkles already out.
    if (life < speed) {
        ss_Obj_Delete(data);
        return;
    }
    ss_ws16(data + SS_TSPARKLE_LIFE, life - speed);
    ss_tsparkle_place(data);
    Ss_AnimStep(data, ST_ss_tsparkle_anim.addr);
}

void Ss_ScreenSparkleInit(u32 data) {
    ss_w32(data + SS_OD_SPRITE, ST_ss_sparkle_sprite.addr);
    ss_w16(data + SS_OD_FRAME, 0);
    // This field serves as the sprite's X scale here, not as an angle; 0x0100 is full size.
    ss_w16(data + SS_OD_ANGLE_X, 0x0100);
    // A 16-bit random number is a 16.16 fraction below 1, so the product is a 16.16 position from
    // 0 to just under 320.
    const u32 x = rand16() * SS_SCREEN_W;
    ss_w32(data + SS_OD_X, x);
    ss_w32(data + SS_OD_Y, rand16() * SS_SCREEN_H);
    ss_w32(data + SS_OD_Z, 0);
    ss_obj_set_routine(data, SS_ADDR_Ss_ScreenSparkle);
}

void Ss_ScreenSparkle(u32 data) {
    if (ss_draw_tick())
        Ss_DrawScreenSprite(data);
    else
        sparkle_age(data);
}

void Ss_GoalSparkleInit(u32 data) {
    const u32 g = followed_goal();
    if (g == 0) {
        ss_Obj_Delete(data);
        return;
    }
    ss_w32(data + SS_OD_SPRITE, ST_ss_sparkle_sprite.addr);
    ss_w16(data + SS_OD_FRAME, 0);
    for (u32 k = 0; k < 3; k++) {
        const u32 off = SS_OD_X + 4 * k;
        // Adds 0 to just under 42.0 to the goal's X, Y and Z in turn. The place is fixed from then
        // on, so the sparkles stay behind as the goal flies on.
        ss_w32(data + off, mem_r32(g + off) + rand16() * SS_SPARKLE_SPAN);
    }
    ss_obj_set_routine(data, SS_ADDR_Ss_GoalSparkle);
}

void Ss_GoalSparkle(u32 data) {
    if (ss_draw_tick())
        billboard_at(data);
    else
        sparkle_age(data);
}

// ---- The prize sign --------------------------------------------------------------------------

void Ss_ObjSignInit(u32 data) {
    if ((ss_rd(SV_ss_result_flags) & SS_RES_FINAL_MET) == 0) {
        ss_Obj_Delete(data);
        return;
    }
    ss_w32(data + SS_SIGN_WAIT, SS_SIGN_START_WAIT);
    ss_w32(data + SS_OD_SPRITE, ST_ss_sign_sprite.addr);
    ss_w16(data + SS_OD_FRAME, 0);
    ss_w16(data + SS_OD_ANGLE_X, 0);
    ss_ws32(data + SS_OD_X, SS_SIGN_X);
    ss_ws32(data + SS_OD_Y, SS_SIGN_Y);
    ss_w32(data + SS_OD_Z, 0);
    ss_obj_set_routine(data, SS_ADDR_Ss_ObjSign);
}

void Ss_ObjSign(u32 data) {
    if (ss_draw_tick()) {
        // The X scale is 0 during the wait, and drawing is skipped until the sign has some width.
        if (mem_r16(data + SS_OD_ANGLE_X) != 0) Ss_DrawScreenSprite(data);
        return;
    }
    const u32 wait = mem_r32(data + SS_SIGN_WAIT);
    // The counter stays at 1 once the wait is over, so every later logic tick falls through to the
    // widening.
    if (wait != 1) {
        ss_w32(data + SS_SIGN_WAIT, wait - 1);
        return;
    }
    const s32 m = mem_rs16(data + SS_OD_ANGLE_X) + SS_SIGN_WIDEN;
    // From 0 in steps of 4 the scale reads 252 after 63 steps; the 64th gives 256, which sets full
    // width, starts the jingle and changes the routine so that this happens once.
    if (m > 255) {
        ss_obj_set_routine(data, SS_ADDR_Ss_ObjSignShown);
        arrival_jingle();
        ss_ws16(data + SS_OD_ANGLE_X, SS_SIGN_FULL);
    } else {
        ss_ws16(data + SS_OD_ANGLE_X, m);
    }
}

void Ss_ObjSignShown(u32 data) {
    if (ss_draw_tick()) Ss_DrawScreenSprite(data);
}
