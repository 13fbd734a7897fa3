// The spin platform, the rotating cannon platform and the cannon: platforms that also shoot
// sprite objects.
#include "game/records/program_records.h"
#include "game/objects/objects_local.h"
#include "game/world/world.h"
#include "game/records/gvars.h"
#include "game/records/move_surface.h"
#include "game/records/player_rec.h"
#include "game/objects/sprobj.h"

namespace {

constexpr u32 PTR_CANNON = 19;   // obj_table_ptrs long 0x06089B70
constexpr u32 PTR_ROTATING = 64; // 0x06089C24
static_assert(obj_table_ptr(PTR_CANNON) == 0x06089B70u);
static_assert(obj_table_ptr(PTR_ROTATING) == 0x06089C24u);
constexpr u32 TEMPLATE_ROTATING = 5; // sprobj_template_ptrs long 0x06089A08
constexpr u32 TEMPLATE_SPIN = 7;     // 0x06089A10
constexpr u32 TEMPLATE_CANNON = 10;  // 0x06089A1C
static_assert(gt_at(GT_sprobj_template_ptrs, TEMPLATE_ROTATING) == 0x06089A08u);
static_assert(gt_at(GT_sprobj_template_ptrs, TEMPLATE_SPIN) == 0x06089A10u);
static_assert(gt_at(GT_sprobj_template_ptrs, TEMPLATE_CANNON) == 0x06089A1Cu);

static_assert(FRAME_DIVIDER_2 == gt_at(GT_frame_dividers, 1));
static_assert(FRAME_DIVIDER_16 == gt_at(GT_frame_dividers, 8));

constexpr u16 SOUND_SHOT = 0x4D;
constexpr u16 SOUND_VOLLEY = 0x87;

// Spin platform: +36 angle, +38 thrower state.
constexpr u32 SPIN_ANGLE = OBJ_SLOT_PARAMS;
constexpr u32 SPIN_STATE = OBJ_SLOT_PARAMS + 2;
constexpr s32 SPIN_REACH_SQ = 80 * 80;
// Cannon: +36 aim, +38 aim step, byte +40 speed shift, byte +41 upward speed, byte +42 countdown,
// byte +43 its reload, +44 fire-window trim, +46 the aim each volley starts from (0 keep).
constexpr u32 C_AIM = OBJ_SLOT_PARAMS;
constexpr u32 C_STEP = OBJ_SLOT_PARAMS + 2;
constexpr u32 C_SHIFT = OBJ_SLOT_PARAMS + 4;
constexpr u32 C_RISE = OBJ_SLOT_PARAMS + 5;
constexpr u32 C_COUNT = OBJ_SLOT_PARAMS + 6;
constexpr u32 C_RELOAD = OBJ_SLOT_PARAMS + 7;
constexpr u32 C_TRIM = OBJ_SLOT_PARAMS + 8;
constexpr u32 C_START_AIM = OBJ_SLOT_PARAMS + 10;
// 0x6C is 108. With a trim of 0, shots can leave from position 108 up to and including 140.
constexpr u16 C_PHASE = 0x6C;                     // the firing phase starts here
constexpr u32 CANNON_SURFACE = MOVE_SURFACE_SIZE; // record 1, whatever +44 says

bool mirrored(u32 s) {
    return (mem_r16(s + OBJ_SLOT_ATTR) & OBJ_ATTR_MIRROR) != 0;
}
void set_mirror(u32 s, bool on) {
    const u16 a = mem_r16(s + OBJ_SLOT_ATTR);
    mem_w16(s + OBJ_SLOT_ATTR, on ? (a | OBJ_ATTR_MIRROR) : (a & ~OBJ_ATTR_MIRROR));
}
// Returns the sum without storing it; it wraps at 16 bits.
u16 add16(u32 a, s32 d) {
    return static_cast<u16>(mem_r16(a) + d);
}
// A sign-extended table entry shifted left as a 32-bit value (0 once every bit is out).
u32 shifted(s32 v, u32 shift) {
    // The count may come straight from the C_SHIFT byte, and C++ leaves a shift of 32 or more
    // undefined. Shifting as unsigned keeps negative entries right: -1 shifted by 2 is 0xFFFFFFFC,
    // or -4.
    return shift >= 32 ? 0 : static_cast<u32>(v) << shift;
}
// The upper word of a 16.16 value, as a signed offset.
s32 upper(u32 v) {
    // Rounds down, not toward zero: 0xFFFF8000 (-0.5) gives -1.
    return static_cast<s16>(v >> 16);
}
// A 16 by 16 top centred on the object in X and Y. The record is chosen by the byte offset held in
// the slot, and state 0 sets it apart from a box's surface.
void surface_16(u32 s, s16 top) {
    obj_surface_write(mem_rs16(s + OBJ_SURFACE_OFFSET),
                      static_cast<s16>(mem_rs16(s + OBJ_SLOT_X) - 8),
                      static_cast<s16>(mem_rs16(s + OBJ_SLOT_Z) + top),
                      static_cast<s16>(mem_rs16(s + OBJ_SLOT_Y) - 8), 16, 16, 0);
}

struct rotating_shot {
    u16 pos;
    s16 dx, dy;
    u32 vx, vy;
    u16 attr;
};
// One shot for each quarter of the animation, 0x40 positions apart. Each starts 14 units out and
// flies on the same way at 4.0 a step. The attributes differ only in bit 11, the horizontal flip,
// between shots along X and along Y.
constexpr rotating_shot ROTATING_SHOTS[] = {
    {0x30, 14, 0, 0x00040000u, 0, 0x06E2},
    {0x70, 0, -14, 0, 0xFFFC0000u, 0x0EE2},
    {0xB0, -14, 0, 0xFFFC0000u, 0, 0x06E2},
    {0xF0, 0, 14, 0, 0x00040000u, 0x0EE2},
};

} // namespace

// The angle drives everything: the frame drawn, the direction of the shots and the turning of a
// rider. The thrower waits in state 0 until the player comes within 80 units, then stays in state
// 1 until the depth goes negative.
void G_Obj_SpinPlatform(void) {
    const u32 s = obj_current();
    if (obj_tick() != 0) {
        // The angle falls into 32 steps, numbered 0 to 124 by fours. Those above 64 fold back, so
        // 17 frames and the mirror bit cover the whole turn: angle 0x600 gives 80, drawn as frame
        // 48 unmirrored.
        const u16 f = static_cast<u16>(((mem_r16(s + SPIN_ANGLE) - 0x100u) & 0x07C0) >> 4);
        mem_w16(s + OBJ_SLOT_FRAME_WANTED, f > 64 ? static_cast<u16>(128 - f) : f);
        set_mirror(s, f <= 64);
    }
    if (mem_rs16(s + OBJ_SLOT_DEPTH) < 0) mem_w16(s + SPIN_STATE, 0);
    if (mem_r16(s + SPIN_STATE) == 0) {
        // The differences wrap at 16 bits, and the sum needs 64: two of -32768 give 2^31, one more
        // than a signed 32-bit value holds.
        const s64 dx = static_cast<s16>(plr_r16(PLAYER_REC_X) - mem_r16(s + OBJ_SLOT_X));
        const s64 dy = static_cast<s16>(plr_r16(PLAYER_REC_Y) - mem_r16(s + OBJ_SLOT_Y));
        if (dx * dx + dy * dy <= SPIN_REACH_SQ) mem_w16(s + SPIN_STATE, 1);
    }
    const u16 angle = mem_r16(s + SPIN_ANGLE);
    if (mem_r16(s + SPIN_STATE) == 1 && mem_r16(FRAME_DIVIDER_16) == 0) {
        const s32 sa = obj_enemy_sine(angle), ca = obj_enemy_cosine(angle);
        // The start offset uses a shift of 5 and the speed a shift of 2, so the shot appears about
        // eight steps along its own path, clear of the centre.
        const u32 shot =
            obj_spawn_from(gt_at(GT_sprobj_template_ptrs, TEMPLATE_SPIN),
                           static_cast<u16>(mem_r16(s + OBJ_SLOT_X) + upper(shifted(sa, 5)) + 1),
                           add16(s + OBJ_SLOT_Z, 17),
                           static_cast<u16>(mem_r16(s + OBJ_SLOT_Y) + upper(shifted(ca, 5))));
        mem_w32(shot + SPROBJ_VEL_X, shifted(sa, 2));
        mem_w32(shot + SPROBJ_VEL_Y, shifted(ca, 2));
        // -0.25, upward; eight additions of the gravity below (0.03125) cancel it.
        mem_w32(shot + SPROBJ_VEL_Z, 0xFFFFC000u);
        mem_w32(shot + SPROBJ_GRAVITY, 0x00000800u);
        obj_sound(SOUND_SHOT);
    }
    // The shot above used the angle from before this step. At 16 a call, a full turn of 2048 takes
    // 128 calls, and shots 16 frames apart leave an eighth of a turn apart.
    const u16 next = static_cast<u16>((angle + 16) & 0x07FE);
    mem_w16(s + SPIN_ANGLE, next);
    if (mirrored(s)) mem_w16(s + OBJ_SLOT_SCREEN_X, add16(s + OBJ_SLOT_SCREEN_X, 1));
    surface_16(s, 36);
    if (obj_ridden(s)) {
        gv_wr(GV_rest_timer, 0);
        if (plr_r16(PLAYER_REC_ANIM) == 0) plr_w16(PLAYER_REC_ANIM, 19);
        // With steps of 16 this holds on every eighth call: 0x80 and 0x100 pass, 0x90 to 0xF0 do
        // not.
        if ((next & 0x0070) == 0)
            plr_w16(PLAYER_REC_FACING_TARGET,
                    static_cast<u16>(0xE080 - plr_r16(PLAYER_REC_FACING)));
    }
    G_Obj_UploadFrameArt();
}

// Shots are tied to animation positions and tested only on a tick, right after the step. Outside
// the tick test, a position held for several frames would fire on each of them.
void G_Obj_RotatingCannonPlatform(void) {
    const u32 s = obj_current();
    if (obj_tick() != 0) {
        obj_step_anim_on_tick(obj_table_ptr(PTR_ROTATING));
        obj_enemy_mirror_from_frame(s);
        const u16 pos = mem_r16(s + OBJ_SLOT_ANIM_POS);
        for (const rotating_shot &r : ROTATING_SHOTS) {
            if (r.pos != pos) continue;
            const u32 shot = obj_spawn_from(gt_at(GT_sprobj_template_ptrs, TEMPLATE_ROTATING),
                                            add16(s + OBJ_SLOT_X, r.dx), add16(s + OBJ_SLOT_Z, 8),
                                            add16(s + OBJ_SLOT_Y, r.dy));
            mem_w32(shot + SPROBJ_VEL_X, r.vx);
            mem_w32(shot + SPROBJ_VEL_Y, r.vy);
            mem_w32(shot + SPROBJ_VEL_Z, 0);
            mem_w16(shot + SPROBJ_ATTR, r.attr);
            obj_sound(SOUND_SHOT);
        }
    }
    if (mirrored(s)) mem_w16(s + OBJ_SLOT_SCREEN_X, add16(s + OBJ_SLOT_SCREEN_X, 1));
    surface_16(s, 40);
    if (mem_r16(FRAME_DIVIDER_2) == 0 && obj_ridden(s)) {
        gv_wr(GV_rest_timer, 0);
        // True when the position is a multiple of 0x40, such as 0x40, which is 0x10 past the shot
        // at 0x30.
        if ((mem_r16(s + OBJ_SLOT_ANIM_POS) & 0x003E) == 0)
            plr_w16(PLAYER_REC_FACING_TARGET,
                    static_cast<u16>(0xE200 - plr_r16(PLAYER_REC_FACING)));
    }
    G_Obj_UploadFrameArt();
}

// Below C_PHASE only the animation, surface and art are handled. From there on, the countdown
// spaces the shots, and each shot turns the aim by C_STEP for the next one.
void G_Obj_Cannon(void) {
    obj_step_anim_on_tick(obj_table_ptr(PTR_CANNON));
    const u32 s = obj_current();
    const u16 pos = mem_r16(s + OBJ_SLOT_ANIM_POS);
    if (pos >= C_PHASE) {
        // Runs on every call that finds the animation here, so the countdown restarts each time;
        // with a reload of 1 to 128, no shot leaves until the position moves on. A start aim of 0
        // carries on from where the last volley stopped.
        if (pos == C_PHASE) {
            obj_sound(SOUND_VOLLEY);
            mem_w8(s + C_COUNT, mem_r8(s + C_RELOAD));
            if (mem_r16(s + C_START_AIM) != 0) mem_w16(s + C_AIM, mem_r16(s + C_START_AIM));
        }
        const u8 count = static_cast<u8>(mem_r8(s + C_COUNT) - 1);
        mem_w8(s + C_COUNT, count);
        // Bit 7 means the count passed below zero. A reload of 3 counts 2, 1, 0, 0xFF and fires on
        // the fourth call; a reload of 0 fires on every call.
        if (count & 0x80) {
            mem_w8(s + C_COUNT, mem_r8(s + C_RELOAD));
            // A larger trim ends the volley sooner: 12 allows the last shot at position 128. The
            // countdown has already been reloaded, but the aim moves only when a shot leaves.
            if (static_cast<s32>(pos) <= 140 - mem_rs16(s + C_TRIM)) {
                const u16 aim = mem_r16(s + C_AIM);
                const u32 shift = mem_r8(s + C_SHIFT);
                const u32 shot = obj_spawn_from(gt_at(GT_sprobj_template_ptrs, TEMPLATE_CANNON),
                                                add16(s + OBJ_SLOT_X, 2), add16(s + OBJ_SLOT_Z, 24),
                                                add16(s + OBJ_SLOT_Y, 2));
                mem_w32(shot + SPROBJ_VEL_X, shifted(obj_enemy_sine(aim), shift));
                mem_w32(shot + SPROBJ_VEL_Y, shifted(obj_enemy_cosine(aim), shift));
                // The byte is a whole number of units upward: 3 gives 0xFFFD0000, which is -3.0.
                mem_w32(shot + SPROBJ_VEL_Z, 0u - (u32{mem_r8(s + C_RISE)} << 16));
                mem_w16(s + C_AIM, static_cast<u16>((aim + mem_r16(s + C_STEP)) & 0x07FE));
            }
        }
    }
    obj_surface_write(CANNON_SURFACE, static_cast<s16>(mem_rs16(s + OBJ_SLOT_X) - 16),
                      static_cast<s16>(mem_rs16(s + OBJ_SLOT_Z) + 32),
                      static_cast<s16>(mem_rs16(s + OBJ_SLOT_Y) - 16), 32, 32, 0);
    G_Obj_UploadFrameArt();
}
