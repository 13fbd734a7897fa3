// The Clockyard boss's inner steps (1 to 7 of G_LevelMain_Clockyard3_Boss): the arena-0 hand
// that seeks the hero and slams, the swinging hands of arenas 1 and 2 with the chain's launch
// and the shots, the stomp check and its hit, the six-link arms, the chain, and the ways that
// carry the hero from one arena to the next.
#include "game/records/program_records.h"
#include "game/zones/clockyard_boss_local.h"
#include "game/zones/zones.h"
#include "game/objects/sprobj.h"

namespace {

// The frame-divider table is indexed by this number, and the assert below stops the build if entry
// 6 is no longer the 8-frame divider.
constexpr u32 EIGHT_FRAME = 6;
static_assert(gt_at(GT_frame_dividers, EIGHT_FRAME) == FRAME_DIVIDER_8);

// --- The stomp check and the hit -------------------------------------------------------------
// Per arena: the hero's height must be above `above`; hand 1 needs X > x and Y <= y, hand 2
// X <= x and Y > y, each on its own cell.
struct stomp_def {
    s16 above;
    u16 cell[2];
    s16 x[2], y[2];
};
// One row per arena, first entry of each pair for hand 1. In arena 0 a hero at height 0x01F0 on
// cell 0x2B54 with X 0x0544 and Y 0x057C hits hand 1; at height 0x01EF he misses, since the height
// test is strict.
constexpr stomp_def STOMPS[3] = {
    {0x01EF, {0x2B54, 0x2958}, {0x0543, 0x059C}, {0x057C, 0x0523}},
    {0x018F, {0x3364, 0x3168}, {0x0643, 0x069C}, {0x067C, 0x0623}},
    {0x012F, {0x3B74, 0x3978}, {0x0743, 0x079C}, {0x077C, 0x0723}},
};
constexpr u16 SLAM_HIT_TIMER = 32, HIT_SWING = 660, HIT_OTHER = 360;
constexpr u16 STATE_DESTROYED = 0x0C;

// The hand a step works on, read from its input cells once.
struct hand_ctx {
    u32 arena, which; // which: 0 hand 1, 1 hand 2
    u32 rec, links, companion;
};

u32 hand_rec(u32 which) {
    return zone_work(which == 0 ? CYB_HAND1 : CYB_HAND2);
}
// Zero means the hand is destroyed. Both step functions return on it before they can reach hit(),
// so the decrement there can't wrap below zero.
u16 hp(u32 rec) {
    return mem_r16(rec + CYB_HAND_HP);
}
void collision(const hand_ctx &c, u16 v) {
    mem_w16(c.links + CYB_SLOT_COLLISION, v);
    mem_w16(c.links + OBJ_SLOT_SIZE + CYB_SLOT_COLLISION, v);
}

// A hero whose hurt word is negative can't score. Heights and positions compare signed, the cell
// word must match exactly, and the two hands test opposite sides of their X and Y bounds.
bool stomped(const hand_ctx &c) {
    const stomp_def &d = STOMPS[c.arena];
    if (mem_rs16(GT_player_rec.addr + PLAYER_REC_HURT) < 0) return false;
    if (mem_rs16(GT_player_rec.addr + PLAYER_REC_Z) <= d.above) return false;
    if (mem_r16(GT_player_rec.addr + PLAYER_REC_CELL) != d.cell[c.which]) return false;
    const s16 x = mem_rs16(GT_player_rec.addr + PLAYER_REC_X),
              y = mem_rs16(GT_player_rec.addr + PLAYER_REC_Y);
    if (c.which == 0) return x > d.x[0] && y <= d.y[0];
    return x <= d.x[1] && y > d.y[1];
}

// The hit's timers: arena 0 climbs back at once; in arenas 1 and 2 the hand that goes first
// there (hand 1, hand 2) takes 360 when the other is destroyed, else 660 and sends the other
// to 360; the other hand always takes 660.
void hit(const hand_ctx &c) {
    u16 t = SLAM_HIT_TIMER;
    // With both hands alive in arena 1, a hit on hand 1 gives it 660 and hand 2 360. Hand 2 then
    // reaches 120, where the swing stops, after 240 steps and hand 1 after 540, so they lie still
    // 300 steps apart.
    if (c.arena != 0) {
        const u32 leader = c.arena == 1 ? 0 : 1;
        t = HIT_SWING;
        if (c.which == leader) {
            const u32 other = hand_rec(1 - leader);
            if (hp(other) != 0)
                mem_w16(other + CYB_HAND_TIMER, HIT_OTHER);
            else
                t = HIT_OTHER;
        }
    }
    // This replaces the counted-down timer the step has already stored, so the step must store its
    // own value before it calls lie_still(). In arena 0 the 32 sends the next run straight to the
    // climbing branch of cyb_hand_slam().
    mem_w16(c.rec + CYB_HAND_TIMER, t);
    zone_boss_sound(CYB_SOUND_HIT);
    zone_boss_set(CYB_FLASH, CYB_FLASH_FRAMES);
    zone_boss_set(CYB_GRACE, CYB_GRACE_HIT);
    // The hand turns touchable again as soon as it is hit. lie_still() returns right after hit(),
    // otherwise its last line would undo this.
    collision(c, CYB_TOUCHABLE);
    const u16 left = static_cast<u16>(hp(c.rec) - 1);
    mem_w16(c.rec + CYB_HAND_HP, left);
    if (left != 0) return;
    zone_boss_sound(CYB_SOUND_DESTROYED);
    mem_w16(c.companion + OBJ_SLOT_ANIM_POS, STATE_DESTROYED);
}

// A frame lying still: the stomp check; without a hit the companion pulses on every t
// divisible by 8 and the hand is harmless.
void lie_still(const hand_ctx &c, s16 t) {
    if (stomped(c)) {
        hit(c);
        return;
    }
    if ((t & 7) == 0) {
        mem_w16(c.companion + OBJ_SLOT_ANIM_POS, 0);
        zone_boss_sound(CYB_SOUND_PULSE);
    }
    collision(c, CYB_HARMLESS);
}

// The steps get no hand number, so each caller works it out from the home or centre X it was
// passed. The three cells are copied here because a later spawn overwrites some of them.
hand_ctx hand_from_cells(u32 arena, bool first_hand) {
    return {arena, first_hand ? 0u : 1u, reg_l(reg_cell(2)), reg_l(reg_cell_b(11)),
            reg_l(reg_cell_b(1))};
}

// --- Arena 0: seek and slam ------------------------------------------------------------------
constexpr u16 HOME_X_HAND1 = 0x0570;
constexpr s64 REACH = 0x08FF;
constexpr u32 HALF = 0x8000;
constexpr u16 ATTACK_FRAMES = 187;
constexpr u16 SOUND_ATTACK = 0x5A, SOUND_RISEN = 0xC3, SOUND_SLAM = 0x81;

// Half a unit toward the target's integer when the integer differs.
void step_toward(u32 at, s16 target) {
    // Positions are 16.16 longs with the integer in the high word, which is the word read here.
    // From 0x0570.0000 to target 0x0572 takes four steps; coming down from 0x0572.0000 to 0x0570
    // takes three and stops at 0x0570.8000, as the fraction is ignored.
    const s16 v = mem_rs16(at);
    if (v == target) return;
    mem_w32(at, v < target ? mem_r32(at) + HALF : mem_r32(at) - HALF);
}

// The hand follows the hero while he is within reach of the anchor, measured from the anchor and
// not from the hand, and otherwise goes home. Only when both integers match the target does it
// act: over the hero it starts the attack timer, at home it marks itself parked. X and Y then stay
// put during the attack, because this runs only while the timer is zero.
void seek(const hand_ctx &c) {
    const s16 px = mem_rs16(GT_player_rec.addr + PLAYER_REC_X),
              py = mem_rs16(GT_player_rec.addr + PLAYER_REC_Y);
    const s16 dx = static_cast<s16>(px - reg_sw(reg_cell_b(3)));
    const s16 dy = static_cast<s16>(py - reg_sw(reg_cell_b(9)));
    const bool hero = zone_boss_within(dx, dy, REACH);
    const s16 tx = hero ? px : reg_sw(reg_cell(1));
    const s16 ty = hero ? py : reg_sw(reg_cell(0));
    if (mem_rs16(c.rec + CYB_HAND_X) == tx && mem_rs16(c.rec + CYB_HAND_Y) == ty) {
        if (hero) {
            mem_w16(c.rec + CYB_HAND_TIMER, ATTACK_FRAMES);
            zone_boss_sound(SOUND_ATTACK);
        } else {
            mem_w8(c.rec + CYB_HAND_PARKED, 0xFF);
        }
        return;
    }
    step_toward(c.rec + CYB_HAND_X, tx);
    step_toward(c.rec + CYB_HAND_Y, ty);
}

void rise(u32 rec, s16 by) {
    mem_w16(rec + CYB_HAND_HEIGHT, static_cast<u16>(mem_r16(rec + CYB_HAND_HEIGHT) + by));
}

// --- Arenas 1 and 2: swing, chain launch, shots ----------------------------------------------
constexpr u16 CENTRE_X_HAND1[3] = {0, 0x0688, 0x0788};
constexpr s16 SINK_FLOOR[3] = {0, 0x0180, 0x0120};
constexpr s16 STILL_FROM = 120;
constexpr u16 REARM_BOTH = 600, REARM_ONE = 300;
// The angles are byte offsets into a table of words, so the mask keeps them even and wraps them at
// 0x0800. A swing step of 8 makes a full turn in 256 steps.
constexpr u16 ANGLE_MASK = 0x07FE, SWING_STEP = 8, BOB_STEP = 0x12;
constexpr s16 AHEAD_X = 0x0B, AHEAD_Y = 0x0A;
constexpr u16 CHAIN_REACH = 0x0100, CHAIN_PHASE = 210;
constexpr u16 SOUND_CHAIN = 0x4E, SOUND_SHOT = 0x78;
constexpr u32 TEMPLATE_SWING_SHOT = 15;
static_assert(gt_at(GT_sprobj_template_ptrs, TEMPLATE_SWING_SHOT) == 0x06089A30u);
constexpr u32 SHOT_SPEED = 0x00028000u;

void swing(const hand_ctx &c) {
    const u32 sine = gv_rd(GV_sine_table_ptr);
    const u16 a1 = mem_r16(c.rec + CYB_HAND_SWING), a2 = mem_r16(c.rec + CYB_HAND_BOB);
    const s32 s1 = mem_rs16(sine + a1), s2 = mem_rs16(sine + a2);
    // The same offset is added to X and taken from Y, so the hand moves along a diagonal about its
    // centre. A sine word of 0x4000 times 64 is 0x00100000, or 16 units; the height's factor of 32
    // makes the same word 8 units.
    const u32 reach = static_cast<u32>(s1 * 64);
    mem_w32(c.rec + CYB_HAND_X, reg_l(reg_cell(1)) + reach);
    mem_w32(c.rec + CYB_HAND_Y, reg_l(reg_cell_b(14)) - reach);
    mem_w16(c.rec + CYB_HAND_HEIGHT, static_cast<u16>(reg_w(reg_cell(0)) + ((s2 * 32) >> 16)));
    mem_w16(c.rec + CYB_HAND_SWING, static_cast<u16>((a1 + SWING_STEP) & ANGLE_MASK));
    mem_w16(c.rec + CYB_HAND_BOB, static_cast<u16>((a2 + BOB_STEP) & ANGLE_MASK));
}

// The target starts 0x0100 ahead on both X and Y at the head's own height, which gives the chain
// its first direction until cyb_chain() switches to the hero. Both hands share one trail record,
// so a new launch overwrites a chain still out.
void launch_chain(const hand_ctx &c) {
    const u32 t = zone_work(CYB_TRAIL);
    const u16 x = static_cast<u16>(mem_r16(c.rec + CYB_HAND_X) + AHEAD_X);
    const u16 z = mem_r16(c.rec + CYB_HAND_HEIGHT);
    const u16 y = static_cast<u16>(mem_r16(c.rec + CYB_HAND_Y) + AHEAD_Y);
    mem_w16(t + TRAIL_HEAD_X, x);
    mem_w16(t + TRAIL_HEAD_Z, z);
    mem_w16(t + TRAIL_HEAD_Y, y);
    mem_w16(t + TRAIL_HEADING, 0);
    mem_w16(t + TRAIL_TARGET_X, static_cast<u16>(x + CHAIN_REACH));
    mem_w16(t + TRAIL_TARGET_Z, z);
    mem_w16(t + TRAIL_TARGET_Y, static_cast<u16>(y + CHAIN_REACH));
    mem_w16(t + TRAIL_PHASE, CHAIN_PHASE);
    zone_boss_sound(SOUND_CHAIN);
}

// The spawn uses the companion cell (and the cells of the centre); the step keeps its own
// copies of them, and of the first link slot, so the collision words stay on the hand's slots.
void swing_shot(const hand_ctx &c) {
    const u32 r = gv_rd(GV_random_cursor);
    const u32 shot = cyb_spawn(gt_at(GT_sprobj_template_ptrs, TEMPLATE_SWING_SHOT),
                               static_cast<u16>(mem_r16(c.rec + CYB_HAND_X) + AHEAD_X),
                               mem_r16(c.rec + CYB_HAND_HEIGHT),
                               static_cast<u16>(mem_r16(c.rec + CYB_HAND_Y) + AHEAD_Y));
    mem_w32(shot + SPROBJ_VEL_Z, 0);
    // The random words are added unsigned as a fraction, so each axis gets a speed from 2.5 up to
    // just under 3.5 units, and never a negative one.
    mem_w32(shot + SPROBJ_VEL_X, SHOT_SPEED + mem_r16(r));
    mem_w32(shot + SPROBJ_VEL_Y, SHOT_SPEED + mem_r16(r + 2));
    zone_boss_sound(SOUND_SHOT);
    reg_set_l(reg_cell_b(1), c.companion);
    reg_set_l(reg_cell_b(11), c.links);
}

// --- The ways between arenas -----------------------------------------------------------------
struct way_def {
    u16 lift;
    s16 guide_x, guide_y;
    u16 carry_x, carry_z, carry_y;
    zone_placement landing;
    bool guide_in_air;
    u32 from_phase;
};
constexpr way_def WAYS[2] = {
    {0x295E,
     0x05F0,
     0x0530,
     0x05F0,
     0x01E0,
     0x0530,
     {0x06F0, 0x02E0, 0x0630, 0x316E, 0x10C0, 0x03B0, 0x0690},
     true,
     0},
    {0x3664,
     0x0650,
     0x06D0,
     0x0650,
     0x0180,
     0x06D0,
     {0x0750, 0x0280, 0x07D0, 0x3E74, 0x0F80, 0x0510, 0x0790},
     false,
     1},
};
constexpr u16 CARRY_FRAMES = 55, CARRY_LANDS = 39;
constexpr u16 CARRY_INPUT_FRAMES = 80, PAD_NONE = 0x00FF;
constexpr u16 CARRY_FACING = 0xF900, CARRY_ANIM = 2, CARRY_PRIORITY = 0x8000;
constexpr u16 SOUND_CARRY = 0x3C;
constexpr u16 GUIDE_FRAMES = 600;

void countdown(const way_def &w) {
    // carry_start() loads 55 and counts in the same run, so the first value here is 54. The
    // landing comes at 39, on the 16th run, and the next arena is set up on the 55th, when the
    // count reaches 0.
    const s16 left = static_cast<s16>(zone_boss_w(CYB_CARRY) - 1);
    zone_boss_set(CYB_CARRY, static_cast<u16>(left));
    if (left > 0) {
        mem_w16(GT_player_rec.addr + PLAYER_REC_ACTION, 1);
        mem_w16(GT_player_rec.addr + PLAYER_REC_PRIORITY_OVERRIDE, CARRY_PRIORITY);
        if (left == CARRY_LANDS) {
            // The walk target still names a point in the arena being left, so it is cleared before
            // the hero is placed in the next one.
            mem_w16(GT_player_rec.addr + PLAYER_REC_WALK_X, 0);
            zone_place(w.landing);
        }
        return;
    }
    if (left == 0) cyb_next_arena(w.from_phase);
}

void carry_start(const way_def &w) {
    mem_w16(GT_player_rec.addr + PLAYER_REC_WALK_X, w.carry_x);
    mem_w16(GT_player_rec.addr + PLAYER_REC_WALK_Z, w.carry_z);
    mem_w16(GT_player_rec.addr + PLAYER_REC_WALK_Y, w.carry_y);
    zone_force_input(CARRY_INPUT_FRAMES, PAD_NONE);
    mem_w16(GT_player_rec.addr + PLAYER_REC_FACING_TARGET, CARRY_FACING);
    mem_w16(GT_player_rec.addr + PLAYER_REC_ANIM, CARRY_ANIM);
    zone_boss_set(CYB_CARRY, CARRY_FRAMES);
    zone_boss_sound(SOUND_CARRY);
}

// A push toward the guide point every frame of the guide's 600 on, the first on the frame
// its 600 off run out.
void guide(const way_def &w) {
    // One counter serves both halves of the cycle. When the off half runs out, control falls
    // through and takes the first count of the on half, so a full cycle is 599 quiet runs and 600
    // with a push; the run that switches the flag off still pushes.
    if (!zone_flag(CYB_GUIDE_ON)) {
        const s16 t = static_cast<s16>(zone_boss_w(CYB_GUIDE) - 1);
        zone_boss_set(CYB_GUIDE, static_cast<u16>(t));
        if (t > 0) return;
        zone_boss_set(CYB_GUIDE, GUIDE_FRAMES);
        zone_flag_set(CYB_GUIDE_ON);
    }
    const s16 t = static_cast<s16>(zone_boss_w(CYB_GUIDE) - 1);
    zone_boss_set(CYB_GUIDE, static_cast<u16>(t));
    if (t <= 0) {
        zone_boss_set(CYB_GUIDE, GUIDE_FRAMES);
        zone_boss_set(CYB_GUIDE_ON, 0);
    }
    const s16 x = mem_rs16(GT_player_rec.addr + PLAYER_REC_X),
              y = mem_rs16(GT_player_rec.addr + PLAYER_REC_Y);
    u16 pad;
    // The pad word depends on which quarter around the guide point the hero is in. Equality falls
    // to the else side on X and to the second value on Y: on the first way, X 0x05F0 and Y 0x0530
    // give 0x00F9.
    if (x < w.guide_x)
        pad = y > w.guide_y ? 0x00F5 : 0x00FD;
    else
        pad = y > w.guide_y ? 0x00FE : 0x00F9;
    gv_wr(GV_forced_input, pad);
    gv_wr(GV_forced_input_frames, 2);
}

} // namespace

void cyb_hand_slam(void) {
    const hand_ctx c = hand_from_cells(0, reg_w(reg_cell(1)) == HOME_X_HAND1);
    // A destroyed hand leaves with the parked byte set, so it counts as parked just like one
    // resting at home. A living hand clears it again, and the word write clears the byte after it
    // too.
    mem_w8(c.rec + CYB_HAND_PARKED, 0xFF);
    if (hp(c.rec) == 0) return;
    mem_w16(c.rec + CYB_HAND_PARKED, 0);
    const u16 t = mem_r16(c.rec + CYB_HAND_TIMER);
    if (t == 0) {
        seek(c);
        return;
    }
    mem_w16(c.rec + CYB_HAND_TIMER, static_cast<u16>(t - 1));
    // The tests use the timer from before the decrement. From 187 the hand rises 1 a run for 25
    // runs, drops 8 a run for 11, lies still and open to a stomp for 119, then climbs 2 a run for
    // the last 32. The sounds play on the last run of the rise and of the drop.
    if (t >= 163) {
        if (t == 163) zone_boss_sound(SOUND_RISEN);
        rise(c.rec, 1);
    } else if (t >= 152) {
        if (t == 152) zone_boss_sound(SOUND_SLAM);
        rise(c.rec, -8);
    } else if (t >= 33) {
        lie_still(c, static_cast<s16>(t));
    } else {
        rise(c.rec, 2);
        collision(c, CYB_TOUCHABLE);
    }
}

void cyb_hand_swing(u32 arena) {
    const hand_ctx c = hand_from_cells(arena, (reg_l(reg_cell(1)) >> 16) == CENTRE_X_HAND1[arena]);
    // A destroyed hand sinks one unit a run and stops exactly on its arena's floor; its timer no
    // longer moves.
    if (hp(c.rec) == 0) {
        if (mem_rs16(c.rec + CYB_HAND_HEIGHT) > SINK_FLOOR[arena]) rise(c.rec, -1);
        return;
    }
    const s16 t = static_cast<s16>(mem_r16(c.rec + CYB_HAND_TIMER) - 1);
    mem_w16(c.rec + CYB_HAND_TIMER, static_cast<u16>(t));
    if (t > STILL_FROM) {
        swing(c);
        return;
    }
    // The launch takes the whole run, so in arena 1 the stomp check starts at 119. The shots of
    // arena 2 don't return, so lie_still() still follows on the same run.
    if (arena == 1 && t == STILL_FROM) {
        launch_chain(c);
        return;
    }
    if (arena == 2 && zone_divider(EIGHT_FRAME) == 0) swing_shot(c);
    // A full count without a hit ends here. Two living hands reload 600, which keeps the spacing
    // between them, while a lone one reloads 300 and so comes down twice as often.
    if (t == 0) {
        collision(c, CYB_TOUCHABLE);
        const bool both = hp(hand_rec(0)) != 0 && hp(hand_rec(1)) != 0;
        mem_w16(c.rec + CYB_HAND_TIMER, both ? REARM_BOTH : REARM_ONE);
        return;
    }
    if (t > 0) lie_still(c, t);
}

// The links are spread on the line from shoulder to hand in steps of an eighth of the distance.
// Over 0x80 units the six links sit at 0x10 to 0x60, and the slot after them takes the hand's own
// position at 0x80.
void cyb_arm(void) {
    const u32 rec = reg_l(reg_cell(2)), first = reg_l(reg_cell_b(11));
    const u32 hx = mem_r32(rec + CYB_HAND_X), hy = mem_r32(rec + CYB_HAND_Y);
    const u16 hz = mem_r16(rec + CYB_HAND_HEIGHT);
    const u32 hand[3] = {hx, static_cast<u32>(hz) << 16, hy};
    constexpr u32 CELLS[3] = {reg_cell_b(2), reg_cell_b(3), reg_cell_b(9)};
    s32 d[3];
    for (u32 a = 0; a < 3; a++) d[a] = static_cast<s32>(hand[a] - reg_l(CELLS[a])) >> 3;
    for (u32 k = 0; k < CYB_LINKS; k++) {
        // The shoulder cells themselves serve as the running position, so on return they hold the
        // sixth link's place and a caller must load them again for the next arm.
        for (u32 a = 0; a < 3; a++) reg_set_l(CELLS[a], reg_l(CELLS[a]) + static_cast<u32>(d[a]));
        const u32 s = first + k * OBJ_SLOT_SIZE;
        mem_w32(s + OBJ_SLOT_X, reg_l(reg_cell_b(2)));
        mem_w16(s + OBJ_SLOT_Z, static_cast<u16>(reg_l(reg_cell_b(3)) >> 16));
        mem_w32(s + OBJ_SLOT_Y, reg_l(reg_cell_b(9)));
    }
    const u32 s = first + CYB_LINKS * OBJ_SLOT_SIZE;
    mem_w32(s + OBJ_SLOT_X, hx);
    mem_w16(s + OBJ_SLOT_Z, hz);
    mem_w16(s + OBJ_SLOT_Z + 2, 0);
    mem_w32(s + OBJ_SLOT_Y, hy);
}

void cyb_chain(void) {
    constexpr s16 CHASE_FROM = 199;
    // The cell is borrowed for the trail record and must get its old value back, so both branches
    // have to reach the pop at the end; an early return would leave the stack uneven.
    reg_push32(reg_l(reg_cell_b(4)));
    reg_set_w(reg_cell_b(3), CYB_CHAIN_COUNT);
    reg_set_l(reg_cell_b(11), zone_slot(CYB_SLOT_CHAIN));
    reg_set_l(reg_cell_b(4), zone_work(CYB_TRAIL));
    const u32 t = reg_l(reg_cell_b(4));
    const s16 phase = mem_rs16(t + TRAIL_PHASE);
    // A spent chain is put back at its parking place on every run. A launch sets 210, so the first
    // ten runs, 209 to 200, keep the launch target, and from 199 on the target is the hero's
    // current position.
    if (phase == 0) {
        mem_w16(t + TRAIL_HEAD_X, static_cast<u16>(TRAIL_PARK_X));
        mem_w16(t + TRAIL_HEAD_Z, static_cast<u16>(TRAIL_PARK_Z));
        mem_w16(t + TRAIL_HEAD_Y, static_cast<u16>(TRAIL_PARK_Y));
        G_SegmentTrail_LaySegments();
    } else {
        const s16 left = static_cast<s16>(phase - 1);
        mem_w16(t + TRAIL_PHASE, static_cast<u16>(left));
        if (left <= CHASE_FROM) {
            mem_w16(t + TRAIL_TARGET_X, mem_r16(GT_player_rec.addr + PLAYER_REC_X));
            mem_w16(t + TRAIL_TARGET_Z, mem_r16(GT_player_rec.addr + PLAYER_REC_Z));
            mem_w16(t + TRAIL_TARGET_Y, mem_r16(GT_player_rec.addr + PLAYER_REC_Y));
        }
        G_SegmentTrail_SteerHead();
    }
    reg_set_l(reg_cell_b(4), reg_pop32());
}

void cyb_way(u32 step) {
    const way_def &w = WAYS[step == 3 ? 0 : 1];
    // A carry under way comes first, so neither the lift test nor the guide can disturb it.
    if (zone_boss_w(CYB_CARRY) != 0) {
        countdown(w);
        return;
    }
    const bool standing = mem_r16(GT_player_rec.addr + PLAYER_REC_GROUND) != 0;
    if (standing && mem_r16(GT_player_rec.addr + PLAYER_REC_CELL) == w.lift) {
        carry_start(w);
        countdown(w);
        return;
    }
    // The guide's counter moves only on runs that get here: on the first way in the air as well,
    // on the second only while the hero stands.
    if (standing || w.guide_in_air) guide(w);
}
