// The special stage's items: bombs, the hit flash, scattered rings, timer markers, time gates,
// bonus rings and the bonus count.
#include "special/ss_course.h"
#include "special/ss_figure.h"
#include "special/ss_items.h"
#include "special/ss_math.h"
#include "special/ss_model.h"
#include "special/ss_obj.h"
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

// Scales here are in 1/256, so 0x0100 draws a sprite at its own size and BR_SCALE, 0x0090, at
// 144/256 or 0.5625 of it.
constexpr u16 IT_SCALE_ONE = 0x0100;

// Bombs and the flash.
constexpr s32 BOMB_REACH = 576;           // 24.0
// The reaches handed to ss_PlayerNear are squares of the distance, 32 * 32 = 1024; a new distance
// must be squared before it goes in here.
constexpr s32 BOMB_REACH_STANDING = 1024; // 32.0
constexpr s32 BOMB_RINGS = 5;
constexpr u32 FLASH_COUNT = 64; // i32 counter
// The count steps from 0 to 16 on runs that are not draw ticks, and the next such run deletes the
// flash.
constexpr s32 FLASH_LAST = 15;
constexpr u16 FLASH_TURN = 0xFC00; // -1024

// Scattered rings: data fields and motion.
constexpr u32 SC_OFFSET = 0;  // i32 sideways offset from the course line
constexpr u32 SC_HEIGHT = 4;  // i32 height above the course point (negative up)
constexpr u32 SC_LAG = 8;     // i32 distance fallen behind the player
constexpr u32 SC_SIDE_V = 32; // i32 sideways speed
constexpr u32 SC_VERT_V = 36; // i32 vertical speed
constexpr s32 SC_LAG_STEP = 0x50000;
// At 5.0 a draw tick the lag is exactly 120.0 after 24 of them, which is still allowed; the 25th
// makes it 125.0 and ends the ring.
constexpr s32 SC_LAG_END = 0x780000; // 120.0
constexpr s32 SC_GRAVITY = 0x20000;
// In whole units, because ground_distance returns whole units; unlike the ss_PlayerNear reaches it
// is not squared.
constexpr u32 SC_BOUNCE_REACH = 65;

// Timer markers: the time value by marker and stage parity {odd, even}.
constexpr s16 MARKER_A_TIME[2] = {1019, 1079};
constexpr s16 MARKER_B_TIME[2] = {1169, 1229};

// Time gates: data fields, the split of the time value and the pay-out.
constexpr u32 GT_TENS = 0, GT_ONES = 2, GT_SUB = 4;
// One ones digit is worth 15 runs and one tens digit ten times that, so a gate's time is tens *
// 150 + ones * 15 + sub.
constexpr s16 GT_TENS_TICKS = 150, GT_ONES_TICKS = 15;
constexpr s16 GT_RUN_OUT = 1000;
constexpr s32 GT_REACH = 14400; // 120.0
constexpr s32 GT_MAX_RINGS = 40;
constexpr s16 GT_TEX_DIGIT0 = 46;

// Bonus rings.
constexpr u32 BR_RADIUS = 60, BR_DELAY = 64;
constexpr u16 BR_SCALE = 0x0090;
constexpr s32 BR_RADIUS_START = 0x00640000; // 100.0
constexpr s32 BR_RADIUS_STEP = 0x50000;
constexpr s32 BR_REACH = 64; // 8.0
constexpr s32 BR_LIFT = 0x1E0000;

// The bonus count.
constexpr u32 BC_AGE = 64;
constexpr s32 BC_LAST_AGE = 180;
constexpr s32 BC_STEP = 0x140000;                         // 20.0 a run
constexpr s32 BC_HOME_X = 0xA00000, BC_HOME_Y = 0xC80000; // (160, 200)
constexpr s32 BC_BLINK_AFTER = 48;
constexpr u16 BC_SCALE_START = 0x0400;
// From 0x0400 down to 0x0100 takes (1024 - 256) / 16 = 48 runs, so the shrinking ends just as
// BC_BLINK_AFTER lets the blinking begin.
constexpr s16 BC_SHRINK = 16;
constexpr s16 BC_DIGIT0 = 28; // the digits of hud_font

s32 rd32(u32 a) {
    return mem_rs32(a);
}
s16 rd16(u32 a) {
    return mem_rs16(a);
}

// Deleted once the pass mark has gone past the object's key (both unsigned); 1 then.
int passed(u32 data) {
    // A key equal to the mark still counts as not passed. After a 1 the object is gone, so callers
    // return at once without touching its data.
    if (mem_r32(data + SS_OD_PASS_KEY) >= ss_rd(SV_ss_pass_mark)) return 0;
    ss_Obj_Delete(data);
    return 1;
}

u32 player(void) {
    return ss_rd(SV_ss_player_data);
}
u32 player_flags_addr(void) {
    // Returns the address of the flags, not their value, so that the bomb can both test the byte
    // and set a bit in it.
    return mem_r32(player() + SS_PD_FIGURE) + SS_FIG_FLAGS;
}
// The player's course place in the form of a pass key.
u32 player_place(void) {
    const u32 p = player();
    return ss_course_key(mem_r8(p + SS_PD_NODE), mem_r32(p + SS_PD_DIST));
}
// Unlike the console, which compares the place and the key as signed numbers, both are
// unsigned here as in the pass test: on nodes of 128 and more the signed test fired a marker
// as soon as it was made and never let a gate before node 128 be reached from beyond it.
int place_reached(u32 data) {
    // Equality counts as reached, so the object acts on the very run in which the player's key
    // meets its own.
    return player_place() >= mem_r32(data + SS_OD_PASS_KEY);
}

void billboard_at(u32 data, s32 x, s32 y, s32 z) {
    ss_Mtx_Push();
    ss_Mtx_Translate(x, y, z);
    Ss_DrawBillboardScaled(data);
    ss_Mtx_Pop();
}

// For sprites the SS_OD_ANGLE_X field holds the scale, not an angle; time gates use the same field
// as a real rotation in ss_gate_matrix.
void sprite_fields(u32 data, u32 sprite, u16 scale) {
    ss_w32(data + SS_OD_SPRITE, sprite);
    ss_w16(data + SS_OD_FRAME, 0);
    ss_w8(data + SS_OD_ANIM_INDEX, 0);
    ss_w8(data + SS_OD_ANIM_DELAY, 1);
    ss_w16(data + SS_OD_ANGLE_X, scale);
}

// Whole units of the horizontal distance (dx, dz), each square a 64-bit 16.16 product.
u32 ground_distance(s32 dx, s32 dz) {
    // The square of a 16.16 number has 32 fraction bits, so the shift leaves whole square units:
    // 3.0 and 4.0 give 9 and 16, and the root of 25 is 5. Fractions of each square are dropped.
    // Each term is at most 2^30, so the sum fits in 32 bits.
    const u32 xx = static_cast<u32>(static_cast<u64>(s64{dx} * dx) >> 32);
    const u32 zz = static_cast<u32>(static_cast<u64>(s64{dz} * dz) >> 32);
    return ss_Math_Isqrt(xx + zz);
}

// v moved toward home by at most one step.
s32 step_toward(s32 v, s32 home) {
    // Subtracting as unsigned keeps a wrapping difference well defined. A gap smaller than one
    // step returns home itself, so the value never overshoots and swings about it: 100.0 goes to
    // 120.0, 140.0, 160.0 and stays.
    const s32 d = static_cast<s32>(static_cast<u32>(home) - static_cast<u32>(v));
    if (d > BC_STEP - 1) return v + BC_STEP;
    if (d < -(BC_STEP - 1)) return v - BC_STEP;
    return home;
}

// The pass test comes first, so a marker already behind the pass mark goes without touching the
// time. One that fires deletes itself and so sets the time once.
void marker_run(u32 data, const s16 times[2]) {
    if (passed(data)) return;
    if (!place_reached(data)) return;
    // Index 0 is for odd stages: stage 3 with marker A writes 1019, stage 4 writes 1079. A gate
    // reads this word once, in its init routine, so gates already set up keep their own count.
    ss_wr(SV_ss_time_word, times[(ss_rd(SV_ss_stage_no) & 1) ? 0 : 1]);
    ss_Obj_Delete(data);
}

// Takes one run off the gate's time by borrowing through the digits. Tens 2, ones 0, sub 0 is 300
// runs and becomes 1, 9, 14, which is 150 + 135 + 14 = 299.
void gate_count_down(u32 gate) {
    s16 sub = static_cast<s16>(rd16(gate + GT_SUB) - 1);
    s16 ones = rd16(gate + GT_ONES), tens = rd16(gate + GT_TENS);
    if (sub < 0) {
        sub = GT_ONES_TICKS - 1;
        ones = static_cast<s16>(ones - 1);
        if (ones < 0) {
            ones = 9;
            tens = static_cast<s16>(tens - 1);
            if (tens < 0) {
                tens = 0;
                ones = 0;
                // With nothing left to borrow both digits stay at 0 and sub gets a long wait; when
                // that runs out the same branch sets it again, so the gate holds at zero.
                sub = GT_RUN_OUT;
            }
        }
    }
    ss_ws16(gate + GT_SUB, sub);
    ss_ws16(gate + GT_ONES, ones);
    ss_ws16(gate + GT_TENS, tens);
}

void gate_pay(u32 gate) {
    const s32 tens = rd16(gate + GT_TENS), ones = rd16(gate + GT_ONES);
    // 3 and 9 pay 39 rings; from tens 4 up the ones digit no longer matters and the pay is 40.
    const s32 n = tens > 3 ? GT_MAX_RINGS : tens * 10 + ones;
    if (n == 0) {
        ss_Obj_Delete(gate);
        return;
    }
    // The count copies the gate's digits and position, so it must be made before the gate is
    // deleted below.
    ss_BonusCount_Spawn(gate);
    for (s32 k = 0; k < n; k++) {
        const u32 r = ss_obj_create(ss_run_list(2), SS_ADDR_BonusRing);
        sprite_fields(r, ST_ss_ring_sprite.addr, BR_SCALE);
        // Two separate statements fix which random number goes to the delay and which to the
        // angle; within one expression the order of the calls would be open.
        const u32 r1 = static_cast<u32>(ss_Rand_Next());
        const u32 r2 = static_cast<u32>(ss_Rand_Next());
        // A wait of 0 to 63 runs spreads the rings out, so they do not all close in together.
        ss_w32(r + BR_DELAY, r1 & 63u);
        // Setting the top bit limits the angle to the half circle whose sine is not positive. As
        // negative y is up, the rings come in from above the player and not from below.
        ss_w16(r + SS_OD_ANGLE_Y, static_cast<u16>(r2 | 0x8000u));
        ss_ws32(r + BR_RADIUS, BR_RADIUS_START);
    }
    ss_Snd_StartSeq(4, 0, 15);
    ss_Obj_Delete(gate);
}

void gate_draw(u32 gate) {
    const s32 tens = rd16(gate + GT_TENS), ones = rd16(gate + GT_ONES);
    const u32 tens_tex = ss_rd(SV_ss_gate_tens_tex), ones_tex = ss_rd(SV_ss_gate_ones_tex);
    // This leaves a matrix pushed; the pop at the end of the function belongs to it, so an early
    // return in between would unbalance the stack.
    ss_gate_matrix(gate);
    Ss_DrawModelScaled(gate, ST_ss_gate_frame_a.addr);
    Ss_DrawModelScaled(gate, ST_ss_gate_frame_b.addr);
    if (tens != 0) {
        ss_Mtx_Push();
        ss_Mtx_Translate(rd32(ss_at(ST_ss_gate_tens_move, 0)), rd32(ss_at(ST_ss_gate_tens_move, 1)),
                         rd32(ss_at(ST_ss_gate_tens_move, 2)));
        // The texture word is shared by the gates, so it has to be written before each draw of the
        // digit model. Tens above 4 show as 4.
        ss_ws16(tens_tex, GT_TEX_DIGIT0 + (tens < 4 ? tens : 4));
        Ss_DrawModelScaled(gate, ST_ss_gate_tens_model.addr);
        ss_Mtx_Pop();
        // From tens 4 up the ones digit is drawn as 0, so the gate reads 40, the same limit as
        // gate_pay uses.
        const s32 k = tens >= 4 ? 0 : ones;
        ss_Mtx_Push();
        // The ones digit is moved by a width looked up for the digit shown, since the digits are
        // not spaced alike. With no tens digit it is drawn without any move.
        ss_Mtx_Translate(rd32(ss_at(ST_ss_gate_ones_move, 0)) -
                             rd32(ss_at(ST_ss_gate_widths, static_cast<u32>(k))),
                         rd32(ss_at(ST_ss_gate_ones_move, 1)),
                         rd32(ss_at(ST_ss_gate_ones_move, 2)));
        ss_ws16(ones_tex, GT_TEX_DIGIT0 + k);
        Ss_DrawModelScaled(gate, ST_ss_gate_ones_model.addr);
        ss_Mtx_Pop();
    } else {
        ss_ws16(ones_tex, GT_TEX_DIGIT0 + ones);
        Ss_DrawModelScaled(gate, ST_ss_gate_ones_model.addr);
    }
    ss_Mtx_Pop();
}

// Overwrites the object's x with the digit's place; ss_BonusCount keeps the true x and puts it
// back after its last digit.
void count_digit(u32 data, s16 frame, s32 x) {
    ss_ws16(data + SS_OD_FRAME, frame);
    ss_ws32(data + SS_OD_X, x);
    Ss_DrawScreenSprite(data);
}

} // namespace

// ---- Bombs ------------------------------------------------------------------------------------

void ss_Item_BombInit(u32 data) {
    sprite_fields(data, ST_ss_bomb_sprite.addr, IT_SCALE_ONE);
    ss_obj_set_routine(data, SS_ADDR_Item_Bomb);
}

void ss_Item_Bomb(u32 data) {
    if (passed(data)) return;
    const u32 flags = player_flags_addr();
    // The standing bit in the player's flags widens the hit distance from 24 to 32 units.
    const s32 reach = (mem_r8(flags) & SS_FIGF_STANDING) ? BOMB_REACH_STANDING : BOMB_REACH;
    if (!ss_PlayerNear(data, reach)) {
        // Away from the player the bomb either steps its animation or draws, never both in one
        // run.
        if (!ss_draw_tick())
            Ss_AnimStep(data, ST_ss_bomb_anim.addr);
        else
            billboard_at(data, rd32(data + SS_OD_X), rd32(data + SS_OD_Y), rd32(data + SS_OD_Z));
        return;
    }
    if (mem_r8(flags) & SS_FIGF_BOMB) {
        ss_Obj_Delete(data); // the player is still reacting to the last hit
        return;
    }
    ss_w8(flags, static_cast<u8>(mem_r8(flags) | SS_FIGF_BOMB));
    ss_Snd_StartSeq(4, 0, 3);
    const u32 flash = ss_obj_create(ss_run_list(2), SS_ADDR_HitFlash);
    sprite_fields(flash, ST_ss_flash_sprite.addr, IT_SCALE_ONE);
    ss_ws32(flash + FLASH_COUNT, 0);
    // The stored count is read as signed, so a value below zero takes the first branch and is set
    // to 0 with no rings scattered.
    const s32 rings = static_cast<s16>(ss_rd(SV_ss_rings));
    s32 n = 0;
    if (rings <= 0) {
        ss_wr(SV_ss_rings, 0);
    } else {
        ss_Snd_StartSeq(3, 0, 4);
        // With 7 rings 5 are lost and 2 stay; with 3 all 3 go. The loop below makes one scattered
        // ring for each one lost.
        n = rings > BOMB_RINGS - 1 ? BOMB_RINGS : rings;
        ss_wr(SV_ss_rings, static_cast<u16>(rings - n));
    }
    for (s32 k = 0; k < n; k++) ss_RingScatter_Spawn();
    ss_Obj_Delete(data);
}

void ss_HitFlash(u32 data) {
    const s32 count = rd32(data + FLASH_COUNT);
    if (ss_draw_tick()) {
        // The flash moves out from the player two units per count, to 32 units at the most, since
        // the count does not go past 16.
        ss_hitflash_draw(data, 2 * count);
        return;
    }
    if (count > FLASH_LAST) {
        ss_Obj_Delete(data);
        return;
    }
    ss_ws32(data + FLASH_COUNT, count + 1);
    Ss_AnimStep(data, ST_ss_flash_anim.addr);
}

void ss_hitflash_draw(u32 flash, s32 distance) {
    const u32 p = player();
    const u32 theta = (FLASH_TURN - mem_r16(p + SS_PD_ANGLE_Y)) & 0xFFFFu;
    s32 s = 0, c = 0;
    ss_Math_SinCosTable(theta, &s, &c, nullptr);
    const u32 b = static_cast<u32>(distance);
    // Table values are 2.14, so 4 * c is 16.16, and times a whole distance it stays 16.16: c =
    // 16384 and distance 10 give 10.0. The point lies against the direction of theta, hence the
    // minus.
    const s32 x = static_cast<s32>(mem_r32(p + SS_PD_X) - static_cast<u32>(4 * c) * b);
    const s32 y = rd32(p + SS_PD_Y);
    const s32 z = static_cast<s32>(mem_r32(p + SS_PD_Z) - static_cast<u32>(4 * s) * b);
    ss_ws32(flash + SS_OD_X, x);
    ss_ws32(flash + SS_OD_Y, y);
    ss_ws32(flash + SS_OD_Z, z);
    billboard_at(flash, x, y, z);
}

// ---- Scattered rings ----------------------------------------------------------------------------

u32 ss_RingScatter_Spawn(void) {
    const u32 r = ss_obj_create(ss_run_list(2), SS_ADDR_RingScatter);
    sprite_fields(r, ST_ss_ring_sprite.addr, IT_SCALE_ONE);
    ss_ws32(r + SC_LAG, 0);
    const u32 p = player();
    ss_w8(r + SS_OD_NODE, mem_r8(p + SS_PD_NODE));
    ss_w32(r + SS_OD_DIST, mem_r32(p + SS_PD_DIST));
    // Needs the node and distance set just above, and leaves the course point and heading in the
    // SV_ss_course_ variables that the lines below read.
    ss_CoursePosition(r);
    const s32 px = rd32(p + SS_PD_X), py = rd32(p + SS_PD_Y), pz = rd32(p + SS_PD_Z);
    ss_ws32(r + SS_OD_Y, py);
    // Position is turned into height and sideways offset relative to the course, so the ring can
    // later follow the course as it bends.
    ss_w32(r + SC_HEIGHT, static_cast<u32>(py) - static_cast<u32>(ss_rd(SV_ss_course_y)));
    ss_ws32(r + SS_OD_X, px);
    ss_ws32(r + SS_OD_Z, pz);
    const s32 dx = static_cast<s32>(static_cast<u32>(px) - static_cast<u32>(ss_rd(SV_ss_course_x)));
    const s32 dz = static_cast<s32>(static_cast<u32>(pz) - static_cast<u32>(ss_rd(SV_ss_course_z)));
    const u32 d = ground_distance(dx, dz);
    const s16 a =
        static_cast<s16>(ss_Math_Atan2(dx, dz) - static_cast<u32>(ss_rd(SV_ss_course_heading)));
    const u32 off = d << 16;
    // The distance has no sign, so the side is taken from the angle to the heading: within a
    // quarter turn it is positive, otherwise negative. 12 units at angle 0x5000 become -12.0.
    ss_w32(r + SC_OFFSET, (a >= -0x3FFF && a <= 0x4000) ? off : 0u - off);
    const u32 r1 = static_cast<u32>(ss_Rand_Next());
    const u32 r2 = static_cast<u32>(ss_Rand_Next());
    // Gives a sideways speed from -8.0 to just under 8.0, so rings fly to either side.
    ss_w32(r + SC_SIDE_V, (r1 & 0xFFFFFu) - 0x80000u);
    // The set bits hold the random part between -15.0 and 0; less 7.0 the speed lies from -22.0 to
    // just under -7.0, so each ring starts upward.
    ss_w32(r + SC_VERT_V, (r2 | 0xFFF10000u) - 0x70000u);
    return r;
}

void ss_RingScatter(u32 data) {
    // Movement, ageing and drawing happen on draw ticks only, while the animation below steps on
    // each run until the ring is deleted.
    if (ss_draw_tick()) {
        const s32 lag = rd32(data + SC_LAG) + SC_LAG_STEP;
        ss_ws32(data + SC_LAG, lag);
        if (lag > SC_LAG_END) {
            ss_Obj_Delete(data);
            return;
        }
        s32 vv = static_cast<s32>(mem_r32(data + SC_VERT_V) + SC_GRAVITY);
        const s32 h = static_cast<s32>(mem_r32(data + SC_HEIGHT) + static_cast<u32>(vv));
        const s32 off = static_cast<s32>(mem_r32(data + SC_OFFSET) + mem_r32(data + SC_SIDE_V));
        // Here the distance is taken across the course, from sideways offset and height. Only a
        // falling ring is turned back, so one already rising outside the limit is not sent down
        // again.
        if (vv > 0 && ground_distance(off, h) > SC_BOUNCE_REACH) vv = -vv;
        ss_ws32(data + SC_VERT_V, vv);
        ss_ws32(data + SC_HEIGHT, h);
        ss_ws32(data + SC_OFFSET, off);
        const u32 p = player();
        ss_w8(data + SS_OD_NODE, mem_r8(p + SS_PD_NODE));
        // The lag is taken from the player's present place, not from where the ring was lost, so
        // the ring travels along with the player and drops back 5.0 a draw tick.
        ss_w32(data + SS_OD_DIST, mem_r32(p + SS_PD_DIST) - static_cast<u32>(lag));
        ss_CoursePosition(data);
        s32 s = 0, c = 0;
        ss_Math_SinCosTable(static_cast<u16>(ss_rd(SV_ss_course_heading)), &s, &c, nullptr);
        const s32 y =
            static_cast<s32>(static_cast<u32>(ss_rd(SV_ss_course_y)) + static_cast<u32>(h));
        // The offset is laid out along the cosine and sine of the course heading at the ring's own
        // place, so ss_CoursePosition must have run for this ring first.
        const s32 x = static_cast<s32>(static_cast<u32>(ss_rd(SV_ss_course_x)) +
                                       static_cast<u32>(ss_fx_mul(4 * c, off)));
        const s32 z = static_cast<s32>(static_cast<u32>(ss_rd(SV_ss_course_z)) +
                                       static_cast<u32>(ss_fx_mul(4 * s, off)));
        ss_ws32(data + SS_OD_X, x);
        ss_ws32(data + SS_OD_Y, y);
        ss_ws32(data + SS_OD_Z, z);
        billboard_at(data, x, y, z);
    }
    Ss_AnimStep(data, ST_ss_ring_anim.addr);
}

// ---- Timer markers and time gates -------------------------------------------------------------

void ss_Item_TimerMarkerAInit(u32 data) {
    ss_obj_set_routine(data, SS_ADDR_Item_TimerMarkerA);
}
void ss_Item_TimerMarkerBInit(u32 data) {
    ss_obj_set_routine(data, SS_ADDR_Item_TimerMarkerB);
}
void ss_Item_TimerMarkerA(u32 data) {
    marker_run(data, MARKER_A_TIME);
}
void ss_Item_TimerMarkerB(u32 data) {
    marker_run(data, MARKER_B_TIME);
}

void ss_Item_TimeGateInit(u32 data) {
    const s16 t = ss_rd(SV_ss_time_word);
    // A time of 1019 splits into tens 6 with 119 left, then ones 7 and sub 14.
    const s16 r = static_cast<s16>(t % GT_TENS_TICKS);
    ss_ws16(data + GT_TENS, t / GT_TENS_TICKS);
    ss_ws16(data + GT_ONES, r / GT_ONES_TICKS);
    ss_ws16(data + GT_SUB, r % GT_ONES_TICKS);
    ss_obj_set_routine(data, SS_ADDR_Item_TimeGate);
}

void ss_Item_TimeGate(u32 data) {
    if (passed(data)) return;
    // Counts on each run, drawn or not, and before the pay test, so the pay-out uses the time
    // after this run's step.
    gate_count_down(data);
    // Both tests must hold: a player who is past the gate's key but more than 120 units away gets
    // nothing, and the gate goes on counting until the pass mark removes it.
    if (place_reached(data) && ss_PlayerNear(data, GT_REACH)) {
        gate_pay(data);
        return;
    }
    if (ss_draw_tick()) gate_draw(data);
}

// Returns with the matrix still pushed; the caller draws with it and must pop it. The last turn,
// 0x8000, is half a circle and is applied within the tilted frame.
void ss_gate_matrix(u32 data) {
    ss_Mtx_Push();
    ss_Mtx_Translate(rd32(data + SS_OD_X), rd32(data + SS_OD_Y), rd32(data + SS_OD_Z));
    ss_Mtx_RotY(mem_r16(data + SS_OD_ANGLE_Y));
    ss_Mtx_RotX(mem_r16(data + SS_OD_ANGLE_X));
    ss_Mtx_RotY(0x8000u);
}

// ---- Bonus rings and the bonus count ----------------------------------------------------------

void ss_BonusRing(u32 data) {
    const s32 delay = rd32(data + BR_DELAY);
    // A delay of n makes the ring wait n runs and move on the next. The count goes on below zero,
    // which still lets the ring move.
    ss_ws32(data + BR_DELAY, delay - 1);
    if (delay > 0) return;
    s32 s1 = 0, c1 = 0;
    ss_Math_SinCosTable(mem_r16(data + SS_OD_ANGLE_Y), &s1, &c1, nullptr);
    const s32 r = rd32(data + BR_RADIUS) - BR_RADIUS_STEP;
    ss_ws32(data + BR_RADIUS, r);
    const u32 p = player();
    // The ring lies on an upright circle about the player: the sine gives the height and the
    // cosine part f is then turned by the player's angle into x and z. Reading the player afresh
    // keeps the circle centred as the player moves.
    const s32 y = static_cast<s32>(mem_r32(p + SS_PD_Y) + static_cast<u32>(ss_fx_mul(4 * s1, r)));
    const s32 f = ss_fx_mul(4 * c1, r);
    s32 s2 = 0, c2 = 0;
    ss_Math_SinCosTable((0xC000u - mem_r16(p + SS_PD_ANGLE_Y)) & 0xFFFFu, &s2, &c2, nullptr);
    const s32 x = static_cast<s32>(mem_r32(p + SS_PD_X) + static_cast<u32>(ss_fx_mul(4 * c2, f)));
    const s32 z = static_cast<s32>(mem_r32(p + SS_PD_Z) + static_cast<u32>(ss_fx_mul(4 * s2, f)));
    ss_ws32(data + SS_OD_X, x);
    ss_ws32(data + SS_OD_Y, y);
    ss_ws32(data + SS_OD_Z, z);
    if (ss_PlayerNear(data, BR_REACH)) {
        // The bonus is credited ring by ring as each arrives, not when the gate pays.
        ss_wr(SV_ss_rings, static_cast<u16>(ss_rd(SV_ss_rings) + 1));
        ss_Snd_StartSeq(3, 0, 2);
        ss_Obj_Delete(data);
        return;
    }
    // Only the picture is raised by 30.0; the stored position and the catch test above use the
    // point without the lift.
    if (ss_draw_tick()) billboard_at(data, x, y - BR_LIFT, z);
    Ss_AnimStep(data, ST_ss_ring_anim.addr);
}

u32 ss_BonusCount_Spawn(u32 gate) {
    const u32 b = ss_obj_create(ss_run_list(2), SS_ADDR_BonusCount);
    ss_ws32(b + BC_AGE, 0);
    ss_w32(b + SS_OD_SPRITE, ST_ss_badge_sprite.addr);
    ss_w16(b + SS_OD_FRAME, 0);
    ss_w8(b + SS_OD_ANIM_INDEX, 0);
    ss_w8(b + SS_OD_ANIM_DELAY, 0);
    ss_w16(b + SS_OD_ANGLE_X, BC_SCALE_START);
    // The count keeps its digits at the same offsets as the gate, so GT_TENS and GT_ONES serve for
    // both objects.
    ss_w16(b + GT_TENS, mem_r16(gate + GT_TENS));
    ss_w16(b + GT_ONES, mem_r16(gate + GT_ONES));
    const u32 cam = ss_rd(SV_ss_camera_data);
    ss_w32(b + SS_OD_Y, mem_r32(gate + SS_OD_Y) - mem_r32(cam + SS_OD_Y) + 0x700000u);
    const s32 dz = static_cast<s32>(mem_r32(gate + SS_OD_Z) - mem_r32(cam + SS_OD_Z));
    const s32 dx = static_cast<s32>(mem_r32(gate + SS_OD_X) - mem_r32(cam + SS_OD_X));
    const u32 w = ss_Math_Atan2(dz, dx);
    const u32 d = ground_distance(dx, dz);
    const s32 s = ss_Math_SinTable((w - mem_r16(cam + SS_OD_ANGLE_Y)) & 0xFFFFu);
    // Distance times the sine of the angle off the camera's direction is the sideways distance,
    // used as an offset from x 160. Distance 50 with a sine of one half gives 25.0, so the badge
    // starts at 185 and slides home.
    ss_w32(b + SS_OD_X, static_cast<u32>(BC_HOME_X) + static_cast<u32>(4 * s) * d);
    return b;
}

void ss_BonusCount(u32 data) {
    const s32 age = rd32(data + BC_AGE);
    if (age > BC_LAST_AGE) {
        ss_Obj_Delete(data);
        return;
    }
    ss_ws32(data + BC_AGE, age + 1);
    const s32 x = step_toward(rd32(data + SS_OD_X), BC_HOME_X);
    ss_ws32(data + SS_OD_X, x);
    ss_ws32(data + SS_OD_Y, step_toward(rd32(data + SS_OD_Y), BC_HOME_Y));
    const s16 scale = rd16(data + SS_OD_ANGLE_X);
    ss_ws16(data + SS_OD_ANGLE_X, scale <= 0x0100 ? 0x0100 : scale - BC_SHRINK);
    if (!ss_draw_tick()) return;
    // Bit 2 of the age hides the badge for four runs in eight: 49 to 51 may draw, 52 to 55 do not,
    // 56 to 59 may again. Movement and shrinking are already done by here.
    if (age + 1 > BC_BLINK_AFTER && ((age + 1) & 4)) return;
    // Set anew at each draw because the digits below leave the object pointing at the font.
    ss_w32(data + SS_OD_SPRITE, ST_ss_badge_sprite.addr);
    ss_w16(data + SS_OD_FRAME, 0);
    Ss_DrawScreenSprite(data);
    ss_w32(data + SS_OD_SPRITE, ST_hud_font.addr);
    const s32 tens = rd16(data + GT_TENS), ones = rd16(data + GT_ONES);
    const s32 sc = rd16(data + SS_OD_ANGLE_X);
    if (tens == 0) {
        count_digit(data, static_cast<s16>(BC_DIGIT0 + ones), x - 0x20000);
    } else {
        const s32 gap = mem_rs8(ss_at(ST_ss_bonus_spacing, static_cast<u32>(ones)));
        // The gap is a signed number of whole units per ones digit; sc << 8 turns the 1/256 scale
        // into 16.16, so the spacing shrinks along with the digits.
        count_digit(data, static_cast<s16>(BC_DIGIT0 + ones), x + gap * (sc << 8));
        // At scale 0x0100 this is 9.0 to the left, at the starting scale of 0x0400 it is 36.0.
        count_digit(data, static_cast<s16>(BC_DIGIT0 + tens), x - sc * 0x900);
    }
    // Without this the next run would step toward home from the last digit's place.
    ss_ws32(data + SS_OD_X, x);
}
