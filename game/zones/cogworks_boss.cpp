// Zone 6's boss act, once a frame: the boss hovering over a conveyor belt on a fixed timeline
// (the opening descent, then a cycle of 800 frames that a stomp restarts), the belt carrying
// the hero toward its harmful end, six lane objects riding down the belt and bursting there,
// two projectiles fired at fixed counts, the boss's swing, its large frame and the belt's art.
// The same entry with argument 1 bursts and parks the object in cell reg_cell_b(11).
#include "game/zones/boss_local.h"
#include "game/zones/cogworks_local.h"
#include "game/zones/zones.h"
#include "game/records/boss_rec.h"
#include "game/records/obj_slot.h"
#include "game/records/player_rec.h"

namespace {

// cogworks_boss_work's words that the shared boss routines read as boss_rec's.
static_assert(CWB_X == BOSS_REC_X && CWB_HEIGHT == BOSS_REC_Z && CWB_Y == BOSS_REC_Y);
static_assert(CWB_FLASH == BOSS_REC_FLASH && CWB_CONTACT == BOSS_REC_STOMPED &&
              CWB_STOMPS == BOSS_REC_HITS && CWB_DEFEAT == BOSS_REC_DEFEAT);

constexpr u32 P_AGAINST_BELT = 158; // raised to 40 while he walks against the belt

constexpr u32 SLOT_BODY = 0, SLOT_BLAST_FIRST = 1, BLAST_SLOTS = 4;
constexpr u32 SLOT_SPARK_A = 5, SLOT_SPARK_B = 6, SLOT_PART = 7;
constexpr u32 SLOT_LANE_FIRST = 8, LANE_SLOTS = 6;

// Cells.
// reg_cell_b(6): height map
// reg_cell_b(1): the object being burst
// reg_cell_b(2): the boss X long beside the frame's inputs
// reg_w(reg_cell_b(13)): non-zero after a stomp
// reg_cell(2): extra_sprites write position
// reg_w(reg_cell(1)): pos x; reg_w(reg_cell(0)): pos y
// reg_w(reg_cell_b(2)): frame select; reg_w(reg_cell_b(14)): attr

// The timeline.
constexpr s16 T_WARNING = 400, T_BELT_ON = 440, T_CYCLE = 480, T_LANES_OFF = 780;
constexpr s16 T_LOW = 880, T_SPARK_A1 = 980, T_SPARK_B1 = 1000, T_LANES_ON = 1030;
constexpr s16 T_SPARK_A2 = 1130, T_SPARK_B2 = 1150, T_LAST = 1279;
constexpr s16 T_STOMP = T_CYCLE - 1; // the next count restarts the cycle
constexpr u16 HEIGHT_HIGH = 112, HEIGHT_LOW = 32;
constexpr u16 SOUND_WARNING = 0x93, SOUND_SPARK = 0xA0, SOUND_BURST = 0x59;
constexpr u16 SPARK_FRAMES = 80;
constexpr s16 SPARK_A_DX = -7, SPARK_B_DX = -18, SPARK_DY = 6, SPARK_FALL = 4;

// The lanes.
constexpr u16 LANE_X_ARENA = 3536, LANE_X_PARKED = 16;
constexpr s16 LANE_END = 887;
constexpr u16 LANE_START_Y = 456;
constexpr u16 LANE_SPACING_MASK = 0x60; // four lanes 32 apart
constexpr u16 PARKED_AT = 16;

// The belt.
constexpr u8 PAD_AGAINST = 0x09;                         // bits 0 and 3, active low
constexpr u16 AGAINST_LOW = 0x300, AGAINST_HIGH = 0x500; // facing -Y, both ends included
constexpr u32 AGAINST_VY = 0xFFFF8000u;                  // -0.5
constexpr s16 AGAINST_MARK = 40;
constexpr s32 CARRY_TOP = 0x18000, CARRY_STEP = 0x4000;
constexpr s32 AIR_CARRY_BELOW = 0x1FFFF;
constexpr u32 AIR_CARRY = 0x20000u; // 2.0
constexpr s16 BELT_END = 895;
constexpr u16 BELT_ART_STEP = 64, BELT_ART_LAST = 511;

// The swing.
constexpr u16 SWING_CENTRE = 3588, SWING_STEP = 10, SWING_MASK = 0x07FE;
constexpr u16 QUARTER = 0x200, HALF = 0x400;

// The drawing.
constexpr u32 WHOLE = 0x10000u;
constexpr u32 PART_BACK = 2 * WHOLE;
constexpr u16 PART_LOWER = 16;
constexpr u32 LEVEL_PTR_BOSS_FRAME = 122; // 0x0608A1E0: the act's boss art
static_assert(zone_level_ptr(LEVEL_PTR_BOSS_FRAME) == 0x0608A1E0u);
constexpr u16 BOSS_ATTR = 0x0460;
constexpr u32 POP_ENTRIES = 2; // the boss table's entries, read without an end marker

void project(u32 s) {
    reg_set_l(reg_cell_b(11), s);
    G_World_ToScreen();
}
void burst(u32 s) {
    reg_set_l(reg_cell_b(11), s);
    G_LevelMain_Cogworks3_Boss(1);
}
u32 work_l(u32 off) {
    return mem_r32(zone_work(off));
}
bool standing(void) {
    return zone_p16(PLAYER_REC_GROUND) != 0;
}

// Mode 1: an explosion where the object in cell reg_cell_b(11) stands (when it is on show and an
// explosion slot is free), then the object parked at X and Y 16.
void burst_object(void) {
    const u32 s = reg_l(reg_cell_b(11));
    reg_set_l(reg_cell_b(1), s);
    if (mem_rs16(s + OBJ_SLOT_DEPTH) >= 0) {
        for (u32 k = 0; k < BLAST_SLOTS; k++) {
            const u32 b = zone_slot(SLOT_BLAST_FIRST + k);
            if (mem_rs16(b + OBJ_SLOT_DEPTH) >= 0) continue;
            mem_w16(b + OBJ_SLOT_ANIM_POS, 0);
            mem_w16(b + OBJ_SLOT_FRAME_WANTED, 0);
            mem_w16(b + OBJ_SLOT_X, mem_r16(s + OBJ_SLOT_X));
            mem_w16(b + OBJ_SLOT_Z, mem_r16(s + OBJ_SLOT_Z));
            mem_w16(b + OBJ_SLOT_Y, mem_r16(s + OBJ_SLOT_Y));
            project(b);
            zone_boss_sound(SOUND_BURST);
            break;
        }
    }
    mem_w16(s + OBJ_SLOT_X, PARKED_AT);
    mem_w16(s + OBJ_SLOT_Y, PARKED_AT);
    project(s);
}

void belt_forces(void) {
    if (zone_boss_w(CWB_BELT_RUN) == 0) return;
    const s32 vy = mem_rs32(GT_player_rec.addr + PLAYER_REC_VY);
    if (standing()) {
        zone_flag_set(CWB_BELT_LATCH);
        const bool held = (gv_rd(GV_pad_byte) & PAD_AGAINST) != PAD_AGAINST;
        const u16 dir = zone_p16(PLAYER_REC_FACING);
        if (held && dir >= AGAINST_LOW && dir <= AGAINST_HIGH) {
            zone_pw32(PLAYER_REC_VY, AGAINST_VY);
            if (zone_ps16(P_AGAINST_BELT) <= AGAINST_MARK)
                zone_pw16(P_AGAINST_BELT, static_cast<u16>(AGAINST_MARK));
        } else if (vy <= CARRY_TOP) {
            zone_pw32(PLAYER_REC_VY, static_cast<u32>(vy + CARRY_STEP));
        }
    } else if (zone_flag(CWB_BELT_LATCH) && vy <= AIR_CARRY_BELOW) {
        zone_pw32(PLAYER_REC_VY, AIR_CARRY);
    }
}

void belt_end(void) {
    if (zone_ps16(PLAYER_REC_Y) <= BELT_END || !standing()) return;
    if (zone_p16(PLAYER_REC_HURT) != 0) return;
    zone_pw16(PLAYER_REC_HURT, 0xFFFF);
    port_rp_shoes_hazard();
}

void fire(u32 timer, u32 k, s16 dx) {
    zone_boss_set(timer, SPARK_FRAMES);
    const u32 s = zone_slot(k);
    mem_w16(s + OBJ_SLOT_X, static_cast<u16>(zone_boss_w(CWB_X) + dx));
    mem_w16(s + OBJ_SLOT_Y, static_cast<u16>(zone_boss_w(CWB_Y) + SPARK_DY));
    mem_w16(s + OBJ_SLOT_Z, 0);
    zone_boss_sound(SOUND_SPARK);
}

void timeline(void) {
    zone_boss_add(CWB_TIMELINE, 1);
    const s16 t = zone_boss_ws(CWB_TIMELINE);
    switch (t) {
    case T_WARNING: zone_boss_sound(SOUND_WARNING); break;
    case T_BELT_ON:
        zone_boss_set(CWB_BELT_RUN, 1);
        zone_boss_set(CWB_LANE_X, LANE_X_ARENA);
        break;
    case T_CYCLE: zone_boss_set(CWB_TARGET_HEIGHT, HEIGHT_HIGH); break;
    case T_LANES_OFF: zone_boss_set(CWB_LANE_X, LANE_X_PARKED); break;
    case T_LOW: zone_boss_set(CWB_TARGET_HEIGHT, HEIGHT_LOW); break;
    case T_SPARK_A1:
    case T_SPARK_A2: fire(CWB_SPARK_A, SLOT_SPARK_A, SPARK_A_DX); break;
    case T_SPARK_B1:
    case T_SPARK_B2: fire(CWB_SPARK_B, SLOT_SPARK_B, SPARK_B_DX); break;
    case T_LANES_ON: zone_boss_set(CWB_LANE_X, LANE_X_ARENA); break;
    default:
        if (t > T_LAST) {
            zone_boss_set(CWB_TIMELINE, static_cast<u16>(T_CYCLE));
            zone_boss_set(CWB_TARGET_HEIGHT, HEIGHT_HIGH);
        }
        break;
    }
}

// Every lane moves one unit down the belt; past its end it bursts and restarts on one of the
// four lanes the frame's random word picks.
void lanes(void) {
    for (u32 k = 0; k < LANE_SLOTS; k++) {
        const u32 s = zone_slot(SLOT_LANE_FIRST + k);
        const s16 y = static_cast<s16>(mem_r16(s + OBJ_SLOT_Y) + 1);
        mem_w16(s + OBJ_SLOT_Y, static_cast<u16>(y));
        if (y > LANE_END) {
            burst(s);
            const u16 r = mem_r16(gv_rd(GV_random_cursor));
            const u16 lane = static_cast<u16>((r << 5) & LANE_SPACING_MASK);
            mem_w16(s + OBJ_SLOT_X, static_cast<u16>(zone_boss_w(CWB_LANE_X) + lane));
            mem_w16(s + OBJ_SLOT_Y, LANE_START_Y);
        }
        project(s);
    }
}

void height(void) {
    const s16 h = zone_boss_ws(CWB_HEIGHT), target = zone_boss_ws(CWB_TARGET_HEIGHT);
    if (h < target) zone_boss_add(CWB_HEIGHT, 1);
    if (h > target) zone_boss_add(CWB_HEIGHT, -1);
}

// X swings 16 either side of the centre with the sine of the angle; the boss faces the way it
// moves.
void swing(void) {
    if (zone_boss_ws(CWB_TIMELINE) <= T_STOMP) return;
    const u32 sine = zone_table_long(GV_sine_table_ptr.addr);
    const u16 angle = zone_boss_w(CWB_SWING);
    const s32 v = mem_rs16(sine + angle);
    zone_boss_set(CWB_X, static_cast<u16>(SWING_CENTRE + ((static_cast<u32>(v) << 6) >> 16)));
    const u16 next = static_cast<u16>((angle + SWING_STEP) & SWING_MASK);
    zone_boss_set(CWB_SWING, next);
    const u16 quarter = static_cast<u16>((next + QUARTER) & SWING_MASK);
    zone_slot_w16(SLOT_BODY, ZONE_SLOT_PARAM0, quarter < HALF ? 0xFFFF : 1);
}

void draw(void) {
    zone_boss_place_slot(SLOT_BODY);
    project(zone_slot(SLOT_BODY));
    const u32 part = zone_slot(SLOT_PART);
    mem_w32(part + OBJ_SLOT_X, work_l(CWB_X) - PART_BACK);
    mem_w16(part + OBJ_SLOT_Z, static_cast<u16>(zone_boss_w(CWB_HEIGHT) - PART_LOWER));
    mem_w16(part + OBJ_SLOT_Z + 2, 0);
    mem_w32(part + OBJ_SLOT_Y, work_l(CWB_Y) - PART_BACK);
    project(part);
}

// A projectile in flight falls 4 a frame; on the frame its timer runs out it bursts.
void spark(u32 timer, u32 k) {
    if (zone_boss_w(timer) == 0) return;
    zone_boss_add(timer, -1);
    const u32 s = zone_slot(k);
    if (zone_boss_w(timer) == 0) {
        burst(s);
        return;
    }
    mem_w16(s + OBJ_SLOT_Y, static_cast<u16>(mem_r16(s + OBJ_SLOT_Y) + SPARK_FALL));
    project(s);
}

// The frame selector word is the low word of the boss X cell: it is written after the long, so
// frame 0 is drawn whatever X's fraction.
void boss_frame(void) {
    const u32 x = work_l(CWB_X), y = work_l(CWB_Y);
    reg_set_l(reg_cell_b(2), x);
    reg_set_l(reg_cell(2), GT_extra_sprites.addr + gv_rd(GV_extra_sprites_len));
    reg_set_l(reg_cell_b(1), zone_table_long(zone_level_ptr(LEVEL_PTR_BOSS_FRAME)));
    reg_set_w(reg_cell_b(2), 0);
    reg_set_w(reg_cell_b(14), BOSS_ATTR);
    reg_set_w(reg_cell(1), static_cast<u16>(((x - y) >> 16) + 4096));
    reg_set_w(reg_cell(0), static_cast<u16>(static_cast<s16>((x + y) >> 16) >> 1));
    G_Sprites_AddObjectFrame();
    gv_wr(GV_extra_sprites_len, static_cast<u16>(reg_l(reg_cell(2)) - GT_extra_sprites.addr));
}

void belt_art(void) {
    if (zone_boss_w(CWB_BELT_RUN) == 0) return;
    const s16 step = zone_boss_ws(CWB_BELT_STEP);
    gv_wr(GV_art_anim_request_b, 1u);
    gv_wr(GV_art_anim_frame_b, static_cast<u32>(static_cast<s32>(step / BELT_ART_STEP)));
    const s16 next = static_cast<s16>(step + BELT_ART_STEP);
    zone_boss_set(CWB_BELT_STEP,
                  next > static_cast<s16>(BELT_ART_LAST) ? 0 : static_cast<u16>(next));
}

} // namespace

void G_LevelMain_Cogworks3_Boss(u32 state) {
    if (state == 1) {
        burst_object();
        return;
    }
    reg_set_l(reg_cell_b(0), GT_player_rec.addr);
    reg_set_l(reg_cell_b(6), GT_height_map.addr);
    reg_set_w(reg_cell_b(18), zone_p16(PLAYER_REC_CELL));
    gv_wr(GV_rest_timer, 0);
    G_Boss_CheckStomp();
    if (reg_w(reg_cell_b(13)) != 0) {
        zone_boss_set(CWB_TIMELINE, static_cast<u16>(T_STOMP));
        zone_boss_set(CWB_LANE_X, LANE_X_ARENA);
    }
    if (zone_boss_w(CWB_DEFEAT) != 0) {
        zone_boss_set(CWB_BELT_RUN, 0);
        reg_set_l(reg_cell_b(11), zone_slot(SLOT_BLAST_FIRST));
        G_Boss_DeathThroes();
        if (zone_boss_ws(CWB_DEFEAT) <= 0) gv_wr(GV_act_done, 1);
    } else {
        belt_forces();
        belt_end();
        timeline();
        lanes();
        height();
        swing();
    }
    draw();
    spark(CWB_SPARK_A, SLOT_SPARK_A);
    spark(CWB_SPARK_B, SLOT_SPARK_B);
    boss_frame();
    if (!standing()) cw_pop_cells_fixed(cw_ptr(CW_PTR_POP_CELLS_BOSS), POP_ENTRIES);
    belt_art();
}
