// The special stage's course objects and their shared services: scenery, rings and sparkles,
// bumpers, springs, platforms, shadows and the colour cycle.
#include "special/ss_course.h"
#include "special/ss_figure.h"
#include "special/ss_math.h"
#include "special/ss_model.h"
#include "special/ss_obj.h"
#include "special/ss_objects.h"
#include "special/ss_player.h"
#include "special/ss_registry.h"
#include "special/ss_render.h"
#include "special/ss_sound.h"
#include "special/ss_sprite.h"
#include "special/ss_store.h"
#include "special/ss_util.h"
#include "special/ss_vars.h"

#include "host/mem.h"

namespace {

// Models of the stage image.
constexpr u32 SS_MODEL_PLATFORM = 0x060A0404u;
constexpr u32 SS_MODEL_BUMPER = 0x060A0BB4u;
constexpr u32 SS_MODEL_WHEEL = 0x060A1C54u;
constexpr u32 SS_MODEL_WHEEL_HUB = 0x060A1F30u;
constexpr u32 SS_MODEL_STATIC_A = 0x060A22E4u;
constexpr u32 SS_MODEL_TUMBLER_A = 0x060A2F5Cu;
constexpr u32 SS_MODEL_TUMBLER_B = 0x060A3238u;
constexpr u32 SS_MODEL_GLOW_TUMBLER = 0x060A38F8u;
constexpr u32 SS_MODEL_STATIC_C = 0x060A4090u;
constexpr u32 SS_MODEL_STATIC_B = 0x060A4A80u;
constexpr u32 SS_MODEL_BOBBER = 0x060A5140u;

// Gouraud tables the colour cycles write (SPE VRAM) and how many.
constexpr u32 SS_CC_GLOW_DST = 0x25C0D948u;
constexpr u32 SS_CC_WHEEL_DST = 0x25C0D738u;
constexpr u32 SS_CC_SPINNER_DST = 0x25C0DFB0u;
constexpr u32 SS_CC_GLOW_GROUPS = 48;
constexpr u32 SS_CC_WHEEL_GROUPS = 16;
constexpr u32 SS_CC_SPINNER_GROUPS = 48;

// Contact reaches (squared whole units) and the throws.
constexpr s32 SS_REACH_RING = 1024;   // 32.0
constexpr s32 SS_REACH_THROW = 2304;  // 48.0
constexpr u16 SS_RING_SCALE = 0x00A0; // 0.625
constexpr u16 SS_SPARKLE_SCALE = 0x0100;
// The frames run from 0 to 11, and the logic run that finds frame 11 deletes the sparkle.
constexpr s16 SS_SPARKLE_LAST_FRAME = 11;
// In the billboard's 8.8 scale this is 0.5.
constexpr u16 SS_OBJ_SHADOW_SIZE = 0x0080;
constexpr s32 SS_SHADOW_REACH = 0x006A0000; // 106.0
// Angles are 16-bit fractions of a turn: 0x1555 / 0x10000 of 360 degrees is about 30 degrees, and
// 0xEAAB is the same angle negated modulo 0x10000.
constexpr u16 SS_TURN_POS30 = 0x1555;
constexpr u16 SS_TURN_NEG30 = 0xEAAB;
constexpr s32 SS_PUSH_STRAIGHT = 0x00140000; // 20.0
constexpr s32 SS_PUSH_ANGLED = 0x000E0000;   // 14.0
constexpr s32 SS_SPRING_THROW = -0x000D0000; // -13.0
constexpr s32 SS_SPRING_RISE = 0x00500000;   // 80.0
constexpr u32 SS_SPRING_LOCK_TICKS = 10;
constexpr s32 SS_PLATFORM_BELOW = 0x00660000; // 102.0
constexpr u16 SS_HALF_TURN = 0x8000;
// The steps below are per logic tick, so 256 makes a full turn in 256 ticks, 512 in 128 and 1024
// in 64.
constexpr u16 SS_TUMBLE_STEP = 256;
constexpr u16 SS_SPINNER_STEP = 512;
constexpr u16 SS_WHEEL_STEP = 1024;
constexpr u16 SS_BOBBER_STEP = 512;
// Scales the 2.14 sine straight to 16.16: a peak of 0x4000 times 384 is 0x00600000, or 96.0 to
// either side of the rest height.
constexpr s32 SS_BOBBER_SWING = 384;
constexpr u16 SS_BOBBER_TURN = 1024;
constexpr s32 SS_WHEEL_RADIUS = 0x00900000; // 144.0
constexpr int SS_WHEEL_COPIES = 7;

u16 rd16(u32 a) {
    return mem_r16(a);
}
// The sum is cut to 16 bits, so angles and phases wrap at a full turn without any check.
void add16(u32 a, u16 v) {
    ss_w16(a, static_cast<u16>(mem_r16(a) + v));
}

// Deleted once the pass mark has gone past the object's key (both unsigned); 1 then.
int passed(u32 data) {
    // The key holds the node in its top byte and the distance below it, so one unsigned compare
    // orders by node first and distance second. A key equal to the mark still counts as not
    // passed.
    if (mem_r32(data + SS_OD_PASS_KEY) >= ss_rd(SV_ss_pass_mark)) return 0;
    // This marks the record and leaves it linked for the walk to free, so a caller that gets 1
    // must return without touching the object further.
    ss_Obj_Delete(data);
    return 1;
}

// Leaves the pushed matrix on the stack; the caller has to pop it once the object is drawn.
void push_at(u32 data) {
    ss_Mtx_Push();
    ss_Mtx_Translate(mem_rs32(data + SS_OD_X), mem_rs32(data + SS_OD_Y), mem_rs32(data + SS_OD_Z));
}

u32 player_data(void) {
    return ss_rd(SV_ss_player_data);
}
u32 player_flags_addr(void) {
    return mem_r32(player_data() + SS_PD_FIGURE) + SS_FIG_FLAGS;
}
// Ors the bit in, so flags set by other objects in the same tick survive.
void player_flag(u8 bit) {
    const u32 a = player_flags_addr();
    ss_w8(a, static_cast<u8>(mem_r8(a) | bit));
}
u32 player_motion(void) {
    return mem_r32(player_data() + SS_PD_MOTION);
}

void tumble(u32 data) {
    add16(data + SS_OD_ANGLE_X, SS_TUMBLE_STEP);
    add16(data + SS_OD_ANGLE_Y, SS_TUMBLE_STEP);
    add16(data + SS_OD_ANGLE_Z, SS_TUMBLE_STEP);
}
// The turn order X, Y, Z is part of the look: rotations do not commute, and the bumper and the
// wheel use other orders.
void draw_tumbler(u32 data) {
    push_at(data);
    ss_Mtx_RotX(rd16(data + SS_OD_ANGLE_X));
    ss_Mtx_RotY(rd16(data + SS_OD_ANGLE_Y));
    ss_Mtx_RotZ(rd16(data + SS_OD_ANGLE_Z));
    Ss_DrawModelScaled(data, mem_r32(data + SS_OD_MODEL));
    ss_Mtx_Pop();
}
void tumbler_body(u32 data) {
    if (passed(data)) return;
    if (!ss_draw_tick())
        tumble(data);
    else
        draw_tumbler(data);
}

// Replacing the routine word is what makes a setup routine run once; the main routine takes over
// at the list's next pass.
void model_setup(u32 data, u32 model, u32 routine) {
    ss_w32(data + SS_OD_MODEL, model);
    ss_obj_set_routine(data, routine);
}

// turn is an extra Y rotation for drawing, and push is a byte offset into the table of push
// routines, so 0, 4 and 8 pick its first, second and third word.
void bumper_setup(u32 data, u16 turn, u32 push) {
    ss_w16(data + SS_OD_KIND_WORD, turn);
    ss_w32(data + SS_OD_KIND_LONG, push);
    ss_w8(data + SS_OD_KIND_FLAG, 0);
    model_setup(data, SS_MODEL_BUMPER, SS_ADDR_Ss_ObjBumper);
}

// A null side leaves the side thrust as it was instead of clearing it. The flag is raised after
// the thrust words are written.
void push(s32 forward, const s32 *side) {
    const u32 m = player_motion();
    ss_w32(m + SS_PM_THRUST_FWD, static_cast<u32>(forward));
    if (side) ss_w32(m + SS_PM_THRUST_SIDE, static_cast<u32>(*side));
    player_flag(SS_FIGF_THRUST);
}

void billboard_at(u32 data) {
    push_at(data);
    Ss_DrawBillboardScaled(data);
    ss_Mtx_Pop();
}

} // namespace

// ---- Shadows and the colour cycle -----------------------------------------------------------

u32 Ss_ObjShadowY(u32 data) {
    // Splits the key into its node and a 16.16 distance: 0x05012000 gives node 5 and 0x01200000,
    // which is 288.0.
    const u32 key = mem_r32(data + SS_OD_PASS_KEY);
    ss_w8(data + SS_OD_NODE, static_cast<u8>(key >> 24));
    ss_w32(data + SS_OD_DIST, (key & 0x00FFFFFFu) << 8);
    if (ss_CourseFloor(data) == 0) return 0;
    const s32 y = ss_rd(SV_ss_course_y);
    // The subtraction is done unsigned so that extreme heights wrap instead of overflowing a
    // signed value.
    const s32 d = static_cast<s32>(static_cast<u32>(ss_rd(SV_ss_floor_y)) - static_cast<u32>(y));
    if (d >= SS_SHADOW_REACH) return 0;
    // Places the shadow 13/16 of the way from the course height to the floor: a gap of 64.0 puts
    // it 52.0 past the course height. The product is 64-bit because a negative gap has no lower
    // limit here. A result of exactly 0 reads as no shadow.
    return static_cast<u32>(y) + static_cast<u32>(static_cast<s32>((s64{d} * 13) >> 4));
}

void Ss_ObjDrawShadow(u32 data, u32 height) {
    if (height == 0) return;
    ss_Mtx_Push();
    ss_Mtx_Translate(mem_rs32(data + SS_OD_X), static_cast<s32>(height), mem_rs32(data + SS_OD_Z));
    // The billboard routine is handed the object itself, so the shadow's sprite, frame and scale
    // are lent to the object's own fields for one draw. All three must be put back, or the object
    // would go on as its own shadow.
    const u32 sprite = mem_r32(data + SS_OD_SPRITE);
    const u16 frame = rd16(data + SS_OD_FRAME), scale = rd16(data + SS_OD_ANGLE_X);
    ss_w32(data + SS_OD_SPRITE, ST_ss_shadow_sprite.addr);
    ss_w16(data + SS_OD_FRAME, 0);
    ss_w16(data + SS_OD_ANGLE_X, SS_OBJ_SHADOW_SIZE);
    Ss_DrawBillboardScaled(data);
    ss_w32(data + SS_OD_SPRITE, sprite);
    ss_w16(data + SS_OD_FRAME, frame);
    ss_w16(data + SS_OD_ANGLE_X, scale);
    ss_Mtx_Pop();
}

void Ss_ColourCycle(u32 table, u32 phase, u32 dst, u32 groups) {
    const u32 now = ss_rd(SV_ss_vblank_count);
    // Objects of one kind share a table, so the stamp lets the first one in a vertical blank
    // advance the cycle and turns the others away. Without it the speed would grow with the number
    // of objects.
    if (mem_r32(table + SS_CC_STAMP) == now) return;
    ss_w32(table + SS_CC_STAMP, now);
    // The phase is 16.16: the high half is the entry index and the top three bits of the fraction
    // are the blend step. A phase of 0x0002A000 means entry 2, step 5 of 8.
    const u32 p = mem_r32(phase);
    // The entry index has no bound: the tables' steps bring the phase back before their end.
    const u32 e = table + SS_CC_ENTRIES + SS_CC_ENTRY_SIZE * (p >> 16);
    const u32 a = mem_r32(e + SS_CC_ENTRY_BLOCK);
    // The blend partner is the block of the following entry, so a table needs one more entry after
    // the last index the phase reaches.
    const u32 b = mem_r32(e + SS_CC_ENTRY_SIZE + SS_CC_ENTRY_BLOCK);
    // The step comes from the current entry, so each entry sets its own pace. The blend below
    // still uses the phase from before the step.
    ss_w32(phase, p + mem_r32(e + SS_CC_ENTRY_STEP));
    ss_Pal_Blend(groups, dst, b, a, (p >> 13) & 7u);
}

// ---- Rings ------------------------------------------------------------------------------------

void Ss_ObjRingInit(u32 data) {
    // The height is worked out once and kept, since a ring stays where it was placed; Ss_ObjRing
    // reads it back at each draw.
    ss_w32(data + SS_OD_KIND_LONG, Ss_ObjShadowY(data));
    ss_w32(data + SS_OD_SPRITE, ST_ss_ring_sprite.addr);
    ss_w16(data + SS_OD_FRAME, 0);
    ss_w8(data + SS_OD_ANIM_INDEX, 0);
    ss_w8(data + SS_OD_ANIM_DELAY, 1);
    ss_w16(data + SS_OD_ANGLE_X, SS_RING_SCALE);
    ss_obj_set_routine(data, SS_ADDR_Ss_ObjRing);
}

// Contact is tested in both ticks, before the split into motion and drawing. A collected ring
// returns at once, so it is neither animated nor drawn in that run.
void Ss_ObjRing(u32 data) {
    if (passed(data)) return;
    if (ss_PlayerNear(data, SS_REACH_RING)) {
        ss_wr(SV_ss_rings, static_cast<u16>(ss_rd(SV_ss_rings) + 1));
        ss_Snd_StartSeq(3, 0, 2);
        // The ok result is not needed: with the pool empty these writes land in the scratch
        // record, and the ring still counts but shows no sparkle.
        const u32 rec = ss_Obj_Alloc(ss_run_list(3), nullptr);
        ss_w32(rec + SS_OBJ_ROUTINE, SS_ADDR_Ss_ObjRingSparkleInit);
        const u32 s = rec + SS_OBJ_DATA;
        // The position has to be copied from the ring, as allocation clears the new record's data.
        ss_w32(s + SS_OD_X, mem_r32(data + SS_OD_X));
        ss_w32(s + SS_OD_Y, mem_r32(data + SS_OD_Y));
        ss_w32(s + SS_OD_Z, mem_r32(data + SS_OD_Z));
        ss_Obj_Delete(data);
        return;
    }
    if (!ss_draw_tick()) {
        Ss_AnimStep(data, ST_ss_ring_anim.addr);
        return;
    }
    const u32 shadow = mem_r32(data + SS_OD_KIND_LONG);
    if (shadow != 0) Ss_ObjDrawShadow(data, shadow);
    billboard_at(data);
}

// Runs the main routine at once, so no tick is lost. If that first run is a logic tick, the frame
// is already 1 when the sparkle is first drawn.
void Ss_ObjRingSparkleInit(u32 data) {
    ss_w32(data + SS_OD_SPRITE, ST_ss_sparkle_sprite.addr);
    ss_w16(data + SS_OD_FRAME, 0);
    ss_w16(data + SS_OD_ANGLE_X, SS_SPARKLE_SCALE);
    ss_obj_set_routine(data, SS_ADDR_Ss_ObjRingSparkle);
    Ss_ObjRingSparkle(data);
}

// There is no passed() test: the sparkle's pass key is still the 0 from allocation, which any
// higher mark would count as passed. Its frame count ends it instead, on the twelfth logic run:
// eleven steps from 0 to 11, then the deletion.
void Ss_ObjRingSparkle(u32 data) {
    if (ss_draw_tick()) {
        billboard_at(data);
        return;
    }
    const s16 f = mem_rs16(data + SS_OD_FRAME);
    if (f == SS_SPARKLE_LAST_FRAME)
        ss_Obj_Delete(data);
    else
        ss_w16(data + SS_OD_FRAME, static_cast<u16>(f + 1));
}

// ---- Bumpers, springs, platforms ----------------------------------------------------------------

void Ss_ObjBumperInit(u32 data) {
    bumper_setup(data, 0, 0);
}
void Ss_ObjBumperInitPos30(u32 data) {
    bumper_setup(data, SS_TURN_POS30, 4);
}
void Ss_ObjBumperInitNeg30(u32 data) {
    bumper_setup(data, SS_TURN_NEG30, 8);
}

void Ss_ObjBumper(u32 data) {
    if (passed(data)) return;
    // The flag is set at the first hit and not cleared by this routine, so a bumper throws once.
    // Without it the sound and push would repeat in every run while the player is near.
    if (mem_r8(data + SS_OD_KIND_FLAG) == 0 && ss_PlayerNear(data, SS_REACH_THROW)) {
        ss_Snd_StartSeq(4, 0, 5);
        ss_w8(data + SS_OD_KIND_FLAG, 1);
        // The table holds console addresses, so the push routine is reached through ss_call; data
        // is passed along although the three pushes below ignore it.
        ss_call(mem_r32(ST_ss_bumper_push.addr + mem_r32(data + SS_OD_KIND_LONG)), data);
    }
    if (!ss_draw_tick()) return;
    push_at(data);
    ss_Mtx_RotY(rd16(data + SS_OD_ANGLE_Y));
    ss_Mtx_RotX(rd16(data + SS_OD_ANGLE_X));
    ss_Mtx_RotZ(rd16(data + SS_OD_ANGLE_Z));
    // The kind's own turn comes last, so it acts about the model's own axis after the bumper has
    // been oriented on the course.
    ss_Mtx_RotY(rd16(data + SS_OD_KIND_WORD));
    Ss_DrawModelScaled(data, mem_r32(data + SS_OD_MODEL));
    ss_Mtx_Pop();
}

void Ss_BumperPush0(u32) {
    push(SS_PUSH_STRAIGHT, nullptr);
}
// The angled pushes give 14.0 forward and 14.0 sideways, together about 19.8, close to the 20.0 of
// the straight push.
void Ss_BumperPush1(u32) {
    const s32 side = -SS_PUSH_ANGLED;
    push(SS_PUSH_ANGLED, &side);
}
void Ss_BumperPush2(u32) {
    const s32 side = SS_PUSH_ANGLED;
    push(SS_PUSH_ANGLED, &side);
}

// The half turn is added to the placed angle, so this setup must run once per object; a second run
// would cancel it.
void Ss_ObjSpringInit(u32 data) {
    add16(data + SS_OD_ANGLE_Y, SS_HALF_TURN);
    ss_obj_set_routine(data, SS_ADDR_Ss_ObjSpring);
}

void Ss_ObjSpring(u32 data) {
    if (passed(data)) return;
    // The lock is one variable for all springs. While it is nonzero no spring fires, which keeps a
    // player still in reach from being thrown again in the next run.
    if (ss_rd(SV_ss_spring_lock) == 0 && ss_PlayerNear(data, SS_REACH_THROW)) {
        ss_Snd_StartSeq(4, 0, 6);
        ss_w32(player_motion() + SS_PM_THRUST_VERT, static_cast<u32>(SS_SPRING_THROW));
        player_flag(SS_FIGF_THRUST);
        // Y grows downwards, so subtracting lifts the spring by 80.0. The move is lasting and
        // would add up if the spring fired again.
        ss_w32(data + SS_OD_Y, mem_r32(data + SS_OD_Y) - static_cast<u32>(SS_SPRING_RISE));
        ss_wr(SV_ss_spring_lock, SS_SPRING_LOCK_TICKS);
    }
    if (!ss_draw_tick()) return;
    push_at(data);
    ss_Mtx_RotY(rd16(data + SS_OD_ANGLE_Y));
    Ss_DrawModelScaled(data, mem_r32(ss_at(ST_ss_spring_models, 0)));
    Ss_DrawModelScaled(data, mem_r32(ss_at(ST_ss_spring_models, 1)));
    ss_Mtx_Pop();
}

void Ss_ObjPlatformInit(u32 data) {
    model_setup(data, SS_MODEL_PLATFORM, SS_ADDR_Ss_ObjPlatform);
}

void Ss_ObjPlatform(u32 data) {
    if (passed(data)) return;
    // Result 1 sets the player on the platform's own height and flags it; result 2 puts the player
    // 102.0 below that height, without the flag. Other results leave the player alone. This
    // happens in both ticks, so the height is held against other movement.
    const u32 r = ss_PlayerInBox(data, ST_ss_platform_box.addr);
    const u32 py = player_data() + SS_PD_Y;
    if (r == 1) {
        ss_w32(py, mem_r32(data + SS_OD_Y));
        player_flag(SS_FIGF_PLATFORM);
    } else if (r == 2) {
        ss_w32(py, mem_r32(data + SS_OD_Y) + static_cast<u32>(SS_PLATFORM_BELOW));
    }
    if (!ss_draw_tick()) return;
    push_at(data);
    ss_Mtx_RotY(rd16(data + SS_OD_ANGLE_Y));
    Ss_DrawModelScaled(data, mem_r32(data + SS_OD_MODEL));
    ss_Mtx_Pop();
}

// ---- Scenery ----------------------------------------------------------------------------------

void Ss_ObjStaticInitA(u32 data) {
    model_setup(data, SS_MODEL_STATIC_A, SS_ADDR_Ss_ObjStatic);
}
void Ss_ObjStaticInitB(u32 data) {
    add16(data + SS_OD_ANGLE_Y, SS_HALF_TURN);
    model_setup(data, SS_MODEL_STATIC_B, SS_ADDR_Ss_ObjStatic);
}
void Ss_ObjStaticInitC(u32 data) {
    model_setup(data, SS_MODEL_STATIC_C, SS_ADDR_Ss_ObjStatic);
}

void Ss_ObjStatic(u32 data) {
    // passed() stands first so that it also runs in logic ticks; with the tests swapped, deletion
    // would wait for a draw tick.
    if (passed(data) || !ss_draw_tick()) return;
    push_at(data);
    ss_Mtx_RotY(rd16(data + SS_OD_ANGLE_Y));
    ss_Mtx_RotX(rd16(data + SS_OD_ANGLE_X));
    Ss_DrawModelScaled(data, mem_r32(data + SS_OD_MODEL));
    ss_Mtx_Pop();
}

void Ss_ObjTumblerInitA(u32 data) {
    model_setup(data, SS_MODEL_TUMBLER_A, SS_ADDR_Ss_ObjTumbler);
}
void Ss_ObjTumbler(u32 data) {
    tumbler_body(data);
}
void Ss_ObjTumblerInitB(u32 data) {
    model_setup(data, SS_MODEL_TUMBLER_B, SS_ADDR_Ss_ObjTumblerB);
}
void Ss_ObjTumblerB(u32 data) {
    tumbler_body(data);
}

void Ss_ObjGlowTumblerInit(u32 data) {
    model_setup(data, SS_MODEL_GLOW_TUMBLER, SS_ADDR_Ss_ObjGlowTumbler);
}
// Repeats the steps of tumbler_body because the colour cycle belongs to the logic tick of an
// object that has not been deleted.
void Ss_ObjGlowTumbler(u32 data) {
    if (passed(data)) return;
    if (ss_draw_tick()) {
        draw_tumbler(data);
        return;
    }
    tumble(data);
    // The phase and the target tables are shared, so all glowing tumblers change colour in step.
    Ss_ColourCycle(ST_ss_cc_glow.addr, SV_ss_cc_glow_phase.addr, SS_CC_GLOW_DST, SS_CC_GLOW_GROUPS);
}

void Ss_ObjSpinnerInit(u32 data) {
    ss_w16(data + SS_OD_KIND_WORD, 0);
    ss_obj_set_routine(data, SS_ADDR_Ss_ObjSpinner);
}
void Ss_ObjSpinner(u32 data) {
    if (passed(data)) return;
    if (!ss_draw_tick()) {
        add16(data + SS_OD_KIND_WORD, SS_SPINNER_STEP);
        Ss_ColourCycle(ST_ss_cc_spinner.addr, SV_ss_cc_spinner_phase.addr, SS_CC_SPINNER_DST,
                       SS_CC_SPINNER_GROUPS);
        return;
    }
    push_at(data);
    ss_Mtx_RotY(rd16(data + SS_OD_ANGLE_Y));
    Ss_DrawModelScaled(data, mem_r32(ss_at(ST_ss_spinner_models, 0)));
    // The spin is added after the first model is drawn, so that model keeps its facing and the
    // second turns on it.
    ss_Mtx_RotY(rd16(data + SS_OD_KIND_WORD));
    Ss_DrawModelScaled(data, mem_r32(ss_at(ST_ss_spinner_models, 1)));
    ss_Mtx_Pop();
}

void Ss_ObjWheelInit(u32 data) {
    ss_w32(data + SS_OD_MODEL2, SS_MODEL_WHEEL_HUB);
    ss_w16(data + SS_OD_KIND_WORD, 0);
    model_setup(data, SS_MODEL_WHEEL, SS_ADDR_Ss_ObjWheel);
}
void Ss_ObjWheel(u32 data) {
    if (passed(data)) return;
    if (!ss_draw_tick()) {
        add16(data + SS_OD_KIND_WORD, SS_WHEEL_STEP);
        // Below the quota the wheel cycles through one table, and from the exact quota on through
        // the other. Both use the same phase, so a change of table carries on at the same entry
        // index and both need valid entries there.
        const u32 table = ss_rd(SV_ss_rings) < static_cast<u16>(ss_rd(SV_ss_quota_first))
                              ? ST_ss_cc_wheel_short.addr
                              : ST_ss_cc_wheel_met.addr;
        Ss_ColourCycle(table, SV_ss_cc_wheel_phase.addr, SS_CC_WHEEL_DST, SS_CC_WHEEL_GROUPS);
        return;
    }
    push_at(data);
    ss_Mtx_RotY(rd16(data + SS_OD_ANGLE_Y));
    ss_Mtx_RotX(rd16(data + SS_OD_ANGLE_X));
    ss_Mtx_RotZ(rd16(data + SS_OD_ANGLE_Z));
    Ss_DrawModelScaled(data, mem_r32(data + SS_OD_MODEL2));
    const u16 spin = rd16(data + SS_OD_KIND_WORD);
    // The copies sit 30 degrees apart, from 0 to -180, and so cover half a circle. The inner push
    // keeps each copy's radius and spin from leaking into the next, while the turn outside it adds
    // up.
    for (int k = 0; k < SS_WHEEL_COPIES; k++) {
        ss_Mtx_Push();
        ss_Mtx_Translate(SS_WHEEL_RADIUS, 0, 0);
        ss_Mtx_RotZ(spin);
        ss_Mtx_RotX(spin);
        Ss_DrawModelScaled(data, mem_r32(data + SS_OD_MODEL));
        ss_Mtx_Pop();
        // The last copy needs no turn, as the matrix is popped straight after the loop.
        if (k < SS_WHEEL_COPIES - 1) ss_Mtx_RotZ(SS_TURN_NEG30);
    }
    ss_Mtx_Pop();
}

void Ss_ObjBobberInit(u32 data) {
    // The rest height takes all four bytes at offset 0, including the one other kinds use as a
    // flag; the phase at offset 4 lies clear of it.
    ss_w32(data + SS_OD_KIND_WORD, mem_r32(data + SS_OD_Y));
    ss_w16(data + SS_OD_PHASE, 0);
    model_setup(data, SS_MODEL_BOBBER, SS_ADDR_Ss_ObjBobber);
}
void Ss_ObjBobber(u32 data) {
    if (passed(data)) return;
    if (!ss_draw_tick()) {
        add16(data + SS_OD_PHASE, SS_BOBBER_STEP);
        const s32 s = ss_Math_SinTable(rd16(data + SS_OD_PHASE));
        // Y is computed afresh from the rest height, so rounding does not build up and the object
        // cannot drift. A phase step of 512 gives one swing in 128 logic ticks.
        ss_w32(data + SS_OD_Y,
               mem_r32(data + SS_OD_KIND_WORD) + static_cast<u32>(s * SS_BOBBER_SWING));
        // Turns the other way from the tumblers' steps, by 1024 modulo 0x10000.
        add16(data + SS_OD_ANGLE_Y, static_cast<u16>(0u - SS_BOBBER_TURN));
        return;
    }
    push_at(data);
    ss_Mtx_RotY(rd16(data + SS_OD_ANGLE_Y));
    Ss_DrawModelScaled(data, mem_r32(data + SS_OD_MODEL));
    ss_Mtx_Pop();
}
