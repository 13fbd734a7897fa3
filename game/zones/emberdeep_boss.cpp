// Zone 5's boss act, once a frame: the body sinking into the square arena and jumped on eight
// times, the rock hopping between the eight spots, the chain of nine segments bursting from the
// floor on a fixed cycle to chase the hero and breaking a spot's object when it sweeps through
// the rock, the lava and hot cells burning a standing hero, the opening camera and the lava
// background.
#include "game/records/program_records.h"
#include "game/zones/boss_local.h"
#include "game/zones/emberdeep_local.h"
#include "game/zones/zones.h"
#include "game/records/boss_rec.h"
#include "game/records/obj_slot.h"
#include "game/records/player_rec.h"

namespace {

// reg_w(reg_cell_b(18)): hero cell

constexpr u32 SLOT_BODY = 0, SLOT_ROCK = 9, SLOT_CHAIN = 10, SLOT_BLAST_FIRST = 19;
constexpr u32 CHAIN_SLOTS = 9, BLAST_SLOTS = 4;
// The trail routines take the segment count less one, so the nine slots 10 to 18 go in as 8. The
// blast slots follow directly at 19.
constexpr u16 CHAIN_COUNT = CHAIN_SLOTS - 1;

// contact() and fight() run only at exactly this height, so the body has to reach it in steps of
// one. A step that jumped over 88 would leave the boss descending.
constexpr s16 BODY_LANDED = 88;
constexpr u16 ARENA_LOW = 2032, ARENA_SPAN = 64;
constexpr u16 HOT_CELLS[] = {0x407E, 0x4082, 0x3F80, 0x4180};
constexpr s16 LAVA_HEIGHT = 64;

constexpr u16 SOUND_HIT = 0x59, SOUND_LANDED = 0x9E, SOUND_BREAK = 0x83, SOUND_CHAIN = 0x4E;
constexpr u16 FLASH_COMMAND = 0xC024, FLASH_EVEN = 0x0FFF, FLASH_ODD = 0x0664;
// The defeat flash of 8000 far outlasts the 240 defeat frames, so hit_timer() does not run out
// while the body rises.
constexpr u16 FLASH_FRAMES = 60, DEFEAT_FLASH = 8000, DEFEAT_FRAMES = 240, DEFEAT_SCORE = 10;
constexpr u32 STOMP_VZ = 0xFFFB0000u; // -5.0
constexpr u16 HURT_HELD = 10;

constexpr u16 ROCK_FRAMES = 10;
// Spot offsets run 0, 8 .. 56. The mask brings 56 + 8 = 64 back to 0, so eight entries are visited
// in a ring without a separate bound test.
constexpr u16 SPOT_SIZE = 8, SPOT_MASK = 0x3E;
constexpr u32 SPOT_SLOT = 0, SPOT_X = 2, SPOT_Z = 4, SPOT_Y = 6;
constexpr u32 ED_PTR_SPOTS = 0; // zone5_table_ptrs' first long (0x06089968)
static_assert(ed_ptr(ED_PTR_SPOTS) == GT_zone5_table_ptrs.addr);
constexpr s16 ROCK_OUT_X = 16, ROCK_OUT_Z = 96, ROCK_OUT_Y = 2048;
constexpr s16 CHAIN_REACH_Z = 112;
constexpr u16 CHAIN_BOX_LOW = 16, CHAIN_BOX_SPAN = 31;
constexpr u16 BLAST_OFFSET = 40;
constexpr u16 DEFEAT_BLAST_BASE = 1920;
constexpr s16 DEFEAT_BLAST_Z = 64;

constexpr s16 PHASE_LAUNCH = 270, PHASE_CHASE = 280, PHASE_END = 510;
constexpr s16 LAUNCH_X = 2100, LAUNCH_Z = 92, LAUNCH_Y = 2096;
constexpr s16 LAUNCH_TARGET_X = 2564, LAUNCH_TARGET_Z = 76, LAUNCH_TARGET_Y = 2560;

constexpr u16 OPENING_CAMERA = 300, OPENING_RELEASE = 100;
constexpr u16 OPENING_TARGET_X = 3936, OPENING_TARGET_Y = 1856;
constexpr u16 OPENING_STEP = 2, WIDEST_STEP = 8;

// Frame divider words (k of frame_dividers) that read 0 once every 3, 5, 10 and 32 frames.
constexpr u32 THREE_FRAME = 2, FIVE_FRAME = 4, TEN_FRAME = 7, THIRTYTWO_FRAME = 9;
// These tie each index to the divider word of its period, so a change in the table's layout stops
// the build instead of altering the timing.
static_assert(gt_at(GT_frame_dividers, THREE_FRAME) == FRAME_DIVIDER_3);
static_assert(gt_at(GT_frame_dividers, FIVE_FRAME) == FRAME_DIVIDER_5);
static_assert(gt_at(GT_frame_dividers, TEN_FRAME) == FRAME_DIVIDER_10);
static_assert(gt_at(GT_frame_dividers, THIRTYTWO_FRAME) == FRAME_DIVIDER_32);

void project(u32 slot_addr) {
    reg_set_l(reg_cell_b(11), slot_addr);
    G_World_ToScreen();
}
// Writes the request only over a 0, so a hurt already requested or running is not started again by
// the callers that ask every frame.
void hurt_request(void) {
    if (mem_r16(GT_player_rec.addr + PLAYER_REC_HURT) == 0)
        mem_w16(GT_player_rec.addr + PLAYER_REC_HURT, 0xFFFF);
}
bool standing(void) {
    return mem_r16(GT_player_rec.addr + PLAYER_REC_GROUND) != 0;
}

// With the stomped mark at 0 the timer still counts its 60 frames but writes no flash colours.
// Those frames also keep an airborne hero from being judged again in contact().
void touch(void) {
    zone_boss_set(BOSS_REC_STOMPED, 0);
    hurt_request();
    zone_boss_set(BOSS_REC_FLASH, FLASH_FRAMES);
}

// Sends the hero up (negative is upward) and back the way he came by negating both ground speeds,
// then takes one hit off. With hits left only the flash restarts. At none left the defeat count is
// set, and the frame's main routine sees it later in the same frame.
void stomp(void) {
    zone_force_input(30, 0x00FF);
    mem_w32(GT_player_rec.addr + PLAYER_REC_VZ, STOMP_VZ);
    mem_w16(GT_player_rec.addr + PLAYER_REC_JUMP_HELD, 0);
    mem_w16(GT_player_rec.addr + PLAYER_REC_AIR_READY, 0);
    mem_w32(GT_player_rec.addr + PLAYER_REC_VX, 0u - mem_r32(GT_player_rec.addr + PLAYER_REC_VX));
    mem_w32(GT_player_rec.addr + PLAYER_REC_VY, 0u - mem_r32(GT_player_rec.addr + PLAYER_REC_VY));
    port_homing_boss_bounce();
    zone_set_w16(EB_STOMP_CLEARS, 0);
    zone_boss_set(BOSS_REC_STOMPED, 1);
    zone_boss_sound(SOUND_HIT);
    zone_boss_add(BOSS_REC_HITS, -1);
    const s16 hits = zone_boss_ws(BOSS_REC_HITS);
    // The body's animation jumps ahead with 6, 4 and 2 hits left. At the odd counts it carries on
    // from where it is.
    if (hits == 6) zone_slot_w16(SLOT_BODY, ZONE_SLOT_ANIM_POS, 52);
    if (hits == 4) zone_slot_w16(SLOT_BODY, ZONE_SLOT_ANIM_POS, 58);
    if (hits == 2) zone_slot_w16(SLOT_BODY, ZONE_SLOT_ANIM_POS, 64);
    if (hits > 0) {
        zone_boss_set(BOSS_REC_FLASH, FLASH_FRAMES);
        return;
    }
    zone_boss_set(BOSS_REC_FLASH, DEFEAT_FLASH);
    zone_boss_set(BOSS_REC_DEFEAT, DEFEAT_FRAMES);
    gv_wr(GV_score, static_cast<u16>(gv_rd(GV_score) + DEFEAT_SCORE));
}

// Standing inside the square is a touch every frame; in the air he is judged only while the
// hit timer is over.
void contact(void) {
    // The subtraction is unsigned, so one compare tests both edges: 2032 to 2096 passes, while
    // 2031 wraps to 65535 and fails.
    if (static_cast<u16>(mem_r16(GT_player_rec.addr + PLAYER_REC_X) - ARENA_LOW) > ARENA_SPAN)
        return;
    if (static_cast<u16>(mem_r16(GT_player_rec.addr + PLAYER_REC_Y) - ARENA_LOW) > ARENA_SPAN)
        return;
    if (standing()) {
        touch();
        return;
    }
    // A negative hurt word is a request still waiting, such as the 0xFFFF from hurt_request(). A
    // hero in that state can neither touch nor stomp.
    if (zone_boss_w(BOSS_REC_FLASH) != 0 || zone_ps16(PLAYER_REC_HURT) < 0) return;
    if (mem_r16(GT_player_rec.addr + PLAYER_REC_ACTION) != 1)
        touch();
    else
        stomp();
}

// This boss's own flash colour command, not the shared one.
void hit_timer(void) {
    // t is the count before this frame's step. A stomp earlier in the frame gives t = 60 and the
    // even colour, and the last coloured frame is t = 1 with the odd one.
    const u16 t = zone_boss_w(BOSS_REC_FLASH);
    if (t == 0) return;
    zone_boss_set(BOSS_REC_FLASH, static_cast<u16>(t - 1));
    if (zone_boss_w(BOSS_REC_STOMPED) != 1) return;
    mem_w16(gt_at(GT_boss_flash_cram, 0), FLASH_COMMAND);
    mem_w16(gt_at(GT_boss_flash_cram, 1), (t & 1) ? FLASH_ODD : FLASH_EVEN);
}

// The first free explosion slot of 19 to 22, or 0.
u32 free_blast(void) {
    // A slot is free while the top bit of its depth word is set. With all four busy the callers
    // leave out the explosion and do not wait for one.
    for (u32 k = 0; k < BLAST_SLOTS; k++)
        if (zone_slot_r16(SLOT_BLAST_FIRST + k, ZONE_SLOT_DEPTH) & 0x8000)
            return zone_slot(SLOT_BLAST_FIRST + k);
    return 0;
}
void place(u32 s, u16 x, u16 z, u16 y) {
    mem_w16(s + OBJ_SLOT_X, x);
    mem_w16(s + OBJ_SLOT_Z, z);
    mem_w16(s + OBJ_SLOT_Y, y);
}

// --- The chain ---------------------------------------------------------------------------------
void trail_cells(void) {
    reg_set_l(reg_cell_b(4), GT_level_work.addr);
    reg_set_l(reg_cell_b(11), zone_slot(SLOT_CHAIN));
    reg_set_w(reg_cell_b(3), CHAIN_COUNT);
}
// X and Y are longs with the whole part in the upper word, so 2100 is stored as 0x08340000 and the
// old fraction is cleared. Z is a plain word.
void head_at(s16 x, s16 z, s16 y) {
    mem_w32(zone_work(TRAIL_HEAD_X), static_cast<u32>(static_cast<u16>(x)) << 16);
    zone_set_w16(TRAIL_HEAD_Z, static_cast<u16>(z));
    mem_w32(zone_work(TRAIL_HEAD_Y), static_cast<u32>(static_cast<u16>(y)) << 16);
}
void target(u16 x, u16 z, u16 y) {
    zone_set_w16(TRAIL_TARGET_X, x);
    zone_set_w16(TRAIL_TARGET_Z, z);
    zone_set_w16(TRAIL_TARGET_Y, y);
}
// Puts the head back at its parking place every frame and lays the segments from there, so nothing
// of the last chase remains when the next launch comes.
void parked(void) {
    head_at(TRAIL_PARK_X, TRAIL_PARK_Z, TRAIL_PARK_Y);
    trail_cells();
    G_SegmentTrail_LaySegments();
}
void steer(void) {
    trail_cells();
    G_SegmentTrail_SteerHead();
}

// The phase is counted up before it is tested. Phases 1 to 269 park the chain, 270 launches it,
// 271 to 279 steer at the fixed launch target, 280 to 509 follow the hero, and 510 goes back to 0,
// which makes a cycle of 510 frames.
void chain_step(void) {
    const s16 phase = static_cast<s16>(zone_w16(TRAIL_PHASE) + 1);
    zone_set_w16(TRAIL_PHASE, static_cast<u16>(phase));
    if (phase >= PHASE_END) {
        zone_set_w16(TRAIL_PHASE, 0);
        parked();
    } else if (phase >= PHASE_CHASE) {
        // The target is copied again each frame, so the head turns after the hero's present place
        // and not the one he had when the chase began.
        target(mem_r16(GT_player_rec.addr + PLAYER_REC_X),
               mem_r16(GT_player_rec.addr + PLAYER_REC_Z),
               mem_r16(GT_player_rec.addr + PLAYER_REC_Y));
        steer();
    } else if (phase > PHASE_LAUNCH) {
        steer();
    } else if (phase == PHASE_LAUNCH) {
        // Head, heading and target must all be set before the first steer, which would otherwise
        // start from the parked place toward the last chase's target.
        head_at(LAUNCH_X, LAUNCH_Z, LAUNCH_Y);
        zone_set_w16(TRAIL_HEADING, 0);
        target(LAUNCH_TARGET_X, LAUNCH_TARGET_Z, LAUNCH_TARGET_Y);
        zone_boss_sound(SOUND_CHAIN);
        steer();
    } else {
        parked();
    }
}

// --- The rock and its spots ----------------------------------------------------------------
u32 spot_entry(u16 off) {
    // The mask also covers a step back from the first spot: 0 - 8 is 0xFFF8, which masks to 56,
    // the last entry.
    return zone_table_long(ed_ptr(ED_PTR_SPOTS)) + (off & SPOT_MASK);
}

// After a placement the timer runs 9 .. 0 and the rock moves again on the eleventh frame, when it
// falls below 0. If the rock's slot is still busy the timer is held at 0, so the attempt repeats
// every frame.
void rock_step(void) {
    const s16 t = static_cast<s16>(zone_w16(EB_ROCK_TIMER) - 1);
    zone_set_w16(EB_ROCK_TIMER, static_cast<u16>(t));
    if (t >= 0) return;
    zone_set_w16(EB_ROCK_TIMER, 0);
    const u32 rock = zone_slot(SLOT_ROCK);
    if (!(mem_r16(rock + OBJ_SLOT_DEPTH) & 0x8000)) return; // busy: again next frame
    const u32 e = spot_entry(zone_w16(EB_SPOT));
    mem_w16(rock + OBJ_SLOT_FRAME_SHOWN, 0xFFFF);
    mem_w16(rock + OBJ_SLOT_FRAME_WANTED, 0);
    mem_w16(rock + OBJ_SLOT_ANIM_POS, 0);
    mem_w16(rock + OBJ_SLOT_DEPTH, 0xFFFF);
    // A spot whose object is gone still takes its turn, but the rock is put at the outside place
    // for it. The rhythm stays the same however many spots are broken.
    if (mem_r16(zone_slot_at(mem_r16(e + SPOT_SLOT)) + OBJ_SLOT_SCREEN_X) == 0)
        place(rock, ROCK_OUT_X, ROCK_OUT_Z, ROCK_OUT_Y);
    else
        place(rock, mem_r16(e + SPOT_X), mem_r16(e + SPOT_Z), mem_r16(e + SPOT_Y));
    project(rock);
    zone_set_w16(EB_ROCK_TIMER, ROCK_FRAMES);
    // From here on EB_SPOT names the next spot, not the one the rock is on. chain_against_rock()
    // has to step back one entry.
    zone_set_w16(EB_SPOT, static_cast<u16>((zone_w16(EB_SPOT) + SPOT_SIZE) & SPOT_MASK));
}

// Unlike the console, only an offset naming one of the object slots is removed: any other
// would write into the records after the slots. Such a spot stays, with one warning.
void remove_spot_object(u16 off) {
    // The table holds byte offsets while zone_slot_remove() takes an index, so the offset must be
    // a whole multiple of the slot size and its index below the slot count.
    if (off % OBJ_SLOT_SIZE != 0 || off / OBJ_SLOT_SIZE >= GT_obj_slot.count) {
        v3d_warn_once("emberdeep-boss-spot",
                      "game: a spot of the emberdeep boss names no object slot");
        return;
    }
    zone_slot_remove(off / OBJ_SLOT_SIZE);
}

// The range is rock - 16 to rock + 15, both included. For a rock at 2048 that is 2032 to 2063, and
// a segment below the low edge wraps to a large value and fails.
bool in_box(u16 seg, u16 rock) {
    return static_cast<u16>(seg - static_cast<u16>(rock - CHAIN_BOX_LOW)) <= CHAIN_BOX_SPAN;
}

// A segment low enough and inside the rock's box breaks the spot where the rock sits.
void chain_against_rock(void) {
    const s16 t = zone_ws16(EB_ROCK_TIMER);
    // rock_step() has already counted this frame, so the rock can be caught on the sixth to ninth
    // frames after its placement and not while it starts or ends its hop.
    if (t < 1 || t > 4) return;
    const u32 rock = zone_slot(SLOT_ROCK);
    for (u32 k = 0; k < CHAIN_SLOTS; k++) {
        const u32 s = zone_slot(SLOT_CHAIN + k);
        if (mem_rs16(s + OBJ_SLOT_Z) > CHAIN_REACH_Z) continue;
        if (!in_box(mem_r16(s + OBJ_SLOT_X), mem_r16(rock + OBJ_SLOT_X))) continue;
        if (!in_box(mem_r16(s + OBJ_SLOT_Y), mem_r16(rock + OBJ_SLOT_Y))) continue;
        // Timer 0 closes the window against a second break and lets rock_step() try the next spot
        // on the following frame.
        zone_set_w16(EB_ROCK_TIMER, 0);
        zone_slot_remove(SLOT_ROCK);
        const u16 off = mem_r16(spot_entry(static_cast<u16>(zone_w16(EB_SPOT) - SPOT_SIZE)));
        const u32 obj = zone_slot_at(off);
        remove_spot_object(off);
        zone_boss_sound(SOUND_BREAK);
        const u32 b = free_blast();
        // The object is already removed and the sound made, so a lack of free slots costs only the
        // explosion.
        if (b == 0) return;
        mem_w16(b + OBJ_SLOT_ANIM_POS, 0);
        mem_w16(b + OBJ_SLOT_FRAME_WANTED, 0);
        mem_w16(b + OBJ_SLOT_DEPTH, 0xFFFF);
        mem_w16(b + OBJ_SLOT_FRAME_SHOWN, 0xFFFF);
        place(b, static_cast<u16>(mem_r16(obj + OBJ_SLOT_X) + BLAST_OFFSET),
              mem_r16(obj + OBJ_SLOT_Z),
              static_cast<u16>(mem_r16(obj + OBJ_SLOT_Y) + BLAST_OFFSET));
        project(b);
        // The first segment that hits ends the pass, so several segments in the box still break
        // one spot.
        return;
    }
}

void hot_cells(void) {
    if (!standing()) return;
    const u16 cell = mem_r16(GT_player_rec.addr + PLAYER_REC_CELL);
    for (u16 c : HOT_CELLS)
        if (cell == c) hurt_request();
}

// --- The three states ----------------------------------------------------------------------
void descent(void) {
    // z is the height before the step, so the landing sound comes on the move from 89 to 88. The
    // fight itself starts on the next frame.
    const s16 z = static_cast<s16>(zone_slot_r16(SLOT_BODY, OBJ_SLOT_Z));
    zone_slot_w16(SLOT_BODY, OBJ_SLOT_Z, static_cast<u16>(z - 1));
    if (z == BODY_LANDED + 1) zone_boss_sound(SOUND_LANDED);
}

// The rock's timer is stepped before the chain test reads it. The chain moves last, so the test
// uses the segments where the previous frame left them.
void fight(void) {
    rock_step();
    // The word flips between 1 and -1 every 32 frames, its sign alone telling which comes next.
    if (zone_divider(THIRTYTWO_FRAME) == 0)
        zone_slot_w16(SLOT_BODY, ZONE_SLOT_PARAM0,
                      (zone_slot_r16(SLOT_BODY, ZONE_SLOT_PARAM0) & 0x8000) ? 1 : 0xFFFF);
    hot_cells();
    chain_against_rock();
    chain_step();
}

// Clearing the phase each frame makes the chain_step() at the end see phase 1, which keeps the
// chain parked. The body rises from the first defeat frame, which takes it off 88 and so ends
// contact().
void defeat(void) {
    zone_set_w16(TRAIL_PHASE, 0);
    // Holding the hurt word at 10 keeps hurt_request() and lava(), which act only on 0, from
    // hurting the hero during the defeat. A request already waiting as a negative word is left
    // alone.
    if (zone_ps16(PLAYER_REC_HURT) >= 0) {
        mem_w16(GT_player_rec.addr + PLAYER_REC_HURT, HURT_HELD);
        mem_w16(GT_player_rec.addr + PLAYER_REC_VISIBILITY, 0);
    }
    if (zone_divider(FIVE_FRAME) == 0) {
        const u32 b = free_blast();
        if (b != 0) {
            const u32 r = gv_rd(GV_random_cursor);
            mem_w16(b + OBJ_SLOT_ANIM_POS, 0);
            mem_w16(b + OBJ_SLOT_FRAME_WANTED, 0);
            // Each random byte adds 0 to 255, so the explosions fall between 1920 and 2175 on both
            // axes.
            place(b, static_cast<u16>(DEFEAT_BLAST_BASE + mem_r8(r + 1)), DEFEAT_BLAST_Z,
                  static_cast<u16>(DEFEAT_BLAST_BASE + mem_r8(r + 5)));
            project(b);
            zone_boss_sound(SOUND_HIT);
        }
    }
    zone_slot_w16(SLOT_BODY, OBJ_SLOT_Z,
                  static_cast<u16>(zone_slot_r16(SLOT_BODY, OBJ_SLOT_Z) + 1));
    // From 240 the count reaches 0 on the 240th defeat frame, and that frame marks the act as
    // done.
    zone_boss_add(BOSS_REC_DEFEAT, -1);
    if (zone_boss_ws(BOSS_REC_DEFEAT) <= 0) gv_wr(GV_act_done, 1);
    chain_step();
}

// --- The rest of the frame -----------------------------------------------------------------
// The lava at the standing height 64: the open lava's splash, and a hurt whatever the shield.
void lava(void) {
    if (!standing() || zone_ps16(PLAYER_REC_Z) != LAVA_HEIGHT) return;
    // The splash comes before the hurt test, so it also shows for a hero who is already hurt. The
    // hurt and the shoes' hazard call follow only when the hurt word is 0.
    ed_lava_splash(GT_player_rec.addr);
    if (mem_r16(GT_player_rec.addr + PLAYER_REC_HURT) != 0) return;
    mem_w16(GT_player_rec.addr + PLAYER_REC_HURT, 0xFFFF);
    port_rp_shoes_hazard();
}

// Counts down once. At 300 the camera gets its target and a step limit of 2, and at 100 the
// target's first word is cleared. Both limits then grow by one every tenth frame until they reach
// 8, six steps that fit in the 100 frames left.
void opening(void) {
    const u16 v = zone_w16(EB_OPENING);
    if (v == 0) return;
    zone_set_w16(EB_OPENING, static_cast<u16>(v - 1));
    if (v == OPENING_CAMERA) {
        mem_w16(gt_at(GT_camera_target, 0), OPENING_TARGET_X);
        mem_w16(gt_at(GT_camera_target, 1), OPENING_TARGET_Y);
        mem_w16(gt_at(GT_camera_limits, 0), OPENING_STEP);
        mem_w16(gt_at(GT_camera_limits, 1), OPENING_STEP);
    }
    if (v == OPENING_RELEASE) mem_w16(gt_at(GT_camera_target, 0), 0);
    if (v <= OPENING_RELEASE && zone_divider(TEN_FRAME) == 0) {
        const u32 step = gt_at(GT_camera_limits, 0);
        // Only the first limit is tested. The second keeps pace because both were set to 2 and are
        // raised together.
        if (mem_r16(step) != WIDEST_STEP) {
            mem_w16(step, static_cast<u16>(mem_r16(step) + 1));
            mem_w16(step + 2, static_cast<u16>(mem_r16(step + 2) + 1));
        }
    }
}

} // namespace

void G_LevelMain_Emberdeep3_Boss(void) {
    mem_w16(GT_player_rec.addr + PLAYER_REC_SHADOW_IN_GROUP, 1);
    reg_set_l(reg_cell_b(0), GT_player_rec.addr);
    reg_set_l(reg_cell_b(6), zone_trail_ring());
    reg_set_w(reg_cell_b(18), mem_r16(GT_player_rec.addr + PLAYER_REC_CELL));
    gv_wr(GV_rest_timer, 0);
    const s16 body_z = static_cast<s16>(zone_slot_r16(SLOT_BODY, OBJ_SLOT_Z));
    // Contact is judged before the state is chosen, so the last stomp goes straight into defeat()
    // without another fight step.
    if (body_z == BODY_LANDED) contact();
    hit_timer();
    if (zone_boss_w(BOSS_REC_DEFEAT) != 0)
        defeat();
    else if (static_cast<s16>(zone_slot_r16(SLOT_BODY, OBJ_SLOT_Z)) != BODY_LANDED)
        descent();
    else
        fight();
    // The body is projected after the state has moved it, so its screen place belongs to this
    // frame's height.
    project(zone_slot(SLOT_BODY));
    lava();
    opening();
    ed_lava_background();
}
