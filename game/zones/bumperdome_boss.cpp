// Zone 3's boss act: its set-up, and once a frame the stomp with its bounce hold, the defeat or
// the hot floor, the phase clock, the chase, the hover and chain drop inside the arena with its
// cut corner; then the drawing: two balls swinging on chains of six links, their floors, the
// impact sounds of the fast swing, the large frames and the spring tile. The same entry with
// argument 1 lays out one chain between the boss and a ball.
#include "game/zones/boss_local.h"
#include "game/zones/bumperdome_local.h"
#include "game/records/boss_rec.h"
#include "game/records/obj_slot.h"

namespace {

// level_work words (+0/+4/+6 and +56..+62 are the boss record's; +42..+46 the chase's).
constexpr u32 BB_ANGLE = 10; // swing angle, 0 to 2046
constexpr u32 BB_SWING = 12; // swing speed: 0, 16 or 64
constexpr u32 BB_FLOOR = 14; // floor under the boss; ball A +16, ball B +18
constexpr u32 BB_FLOOR_A = 16, BB_FLOOR_B = 18;
constexpr u32 BB_HOVER = 20;
constexpr u32 BB_CLOCK = 22; // the phase clock
constexpr u32 BB_HEAT = 24;  // floor heat, 0 to 2560
constexpr u32 BB_IMPACT_A = 26, BB_IMPACT_B = 28;
constexpr u32 BB_DROP = 30, BB_DROP_TARGET = 32;
constexpr u32 BB_HOLD = 34; // frames the hero's hurt word is held at 10

constexpr u32 SLOT_BOSS = 0, SLOT_BLAST_FIRST = 1, SLOT_LINKS_A = 5, SLOT_BALL_A = 11;
constexpr u32 SLOT_BALL_B = 18, SLOT_SPRING = 19, LINKS = 6;

constexpr u16 SWING_SLOW = 16, SWING_FAST = 64;
constexpr u16 HOVER_SLOW = 96, HOVER_FAST = 16, DROP_SLOW = 40;
constexpr u16 CLOCK_CHASE = 400, CLOCK_FAST = 800, CLOCK_LAST = 1199, CLOCK_SLOW_STOMP = 799;
constexpr u16 ANGLE_FAST_MASK = 0x07C0;
constexpr u16 HOLD_FRAMES = 60, HURT_HELD = 10;
constexpr u16 IMPACT_FRAMES = 30, IMPACT_SOUNDS_AT = 29;
constexpr u16 HEAT_STEP = 512, HEAT_FULL = 2560, HEAT_CUT = 3071;
constexpr u16 SOUND_HEAT = 0x52, SOUND_IMPACT = 0x5F;
constexpr u8 KIND_HOT = 0xFF;
constexpr u32 FOUR_FRAME = 3; // frame divider word 0x060980A0

constexpr s16 ARENA_X_LO = 1495, ARENA_X_HI = 1896, ARENA_Y_LO = 1980, ARENA_Y_HI = 2398;
constexpr u32 WHOLE = 0x10000u;
constexpr u32 BALL_DY = 40 * WHOLE, BALL_A_DX = 38 * WHOLE, BALL_B_DX = 46 * WHOLE;
constexpr u32 CHAIN_A_X = 6 * WHOLE, CHAIN_B_X = 14 * WHOLE, CHAIN_STEP = 2 * WHOLE;
constexpr u32 SAG_FIRST = 1152, SAG_STEP = 128;

// Cells.
// reg_w(reg_cell_b(13)): non-zero after a stomp
// reg_w(reg_cell_b(13)): records to project - 1
// reg_cell(0): the first link's X
// reg_cell_b(18): the X step between links
// reg_w(reg_cell(0)): the height G_Obj_SnapToGroundHeight leaves
// reg_w(reg_cell(1)): pos x; reg_w(reg_cell(0)): pos y
// reg_cell(2): write cell
// reg_w(reg_cell_b(2)): frame select; reg_w(reg_cell_b(14)): attr
constexpr u32 BOSS_FRAME = 122, BALL_FRAME = 142, SPRING_ART = LEVEL_PTR_BD2_ART; // level_ptr_table
constexpr u16 BOSS_ATTR = 0x603A, BALL_ATTR = 0x608C;
constexpr u16 ART_DEST = 0x0540, ART_LONGS = 256;

s16 ws(u32 off) {
    return zone_boss_ws(off);
}
u32 work_l(u32 off) {
    return mem_r32(zone_work(off));
}
s16 sine(u32 a) {
    return mem_rs16(zone_table_long(GV_sine_table_ptr.addr) + a);
}
void project(u32 slot) {
    reg_set_l(reg_cell_b(11), slot);
    G_World_ToScreen();
}
// One unit a frame toward target.
void toward(u32 off, s16 target) {
    const s16 v = ws(off);
    if (v < target) zone_boss_add(off, 1);
    if (v > target) zone_boss_add(off, -1);
}

void stomp(void) {
    G_Boss_CheckStomp();
    if (reg_w(reg_cell_b(13)) == 0) return;
    zone_boss_set(BB_HOLD, HOLD_FRAMES);
    // The next count starts the next swing phase.
    zone_boss_set(BB_CLOCK, zone_boss_w(BB_SWING) == SWING_FAST ? CLOCK_LAST : CLOCK_SLOW_STOMP);
}

void bounce_hold(void) {
    if (zone_boss_w(BB_HOLD) == 0) return;
    zone_boss_add(BB_HOLD, -1);
    zone_pw16(PLAYER_REC_HURT, zone_boss_w(BB_HOLD) != 0 ? HURT_HELD : 0);
    zone_pw16(PLAYER_REC_VISIBILITY, 0);
}

void defeat(void) {
    zone_boss_set(BB_ANGLE, 0);
    reg_set_l(reg_cell_b(11), zone_slot(SLOT_BLAST_FIRST));
    G_Boss_DeathThroes();
    if (ws(BOSS_REC_DEFEAT) <= 0) gv_wr(GV_act_done, 1);
}

// Cells of kind 0xFF heat while the hero stands on them and hurt him once fully hot.
void floor_heat(void) {
    const u16 h = zone_boss_w(BB_HEAT);
    s16 step;
    if (zone_p16(PLAYER_REC_GROUND) != 0 && bd_cell_kind() == KIND_HOT) {
        step = HEAT_STEP;
        if (h == 0) zone_boss_sound(SOUND_HEAT);
        if (h == HEAT_FULL) bd_hurt();
    } else {
        step = -static_cast<s16>(HEAT_STEP);
        if (h == HEAT_FULL) zone_boss_sound(SOUND_HEAT);
    }
    if (zone_divider(FOUR_FRAME) != 0) return;
    gv_wr(GV_art_anim_request, 1u);
    gv_wr(GV_art_anim_frame, static_cast<u32>(h / HEAT_STEP));
    s16 next = static_cast<s16>(h + step);
    if (next < 0) next = 0;
    if (next > static_cast<s16>(HEAT_CUT)) next = HEAT_FULL;
    zone_boss_set(BB_HEAT, static_cast<u16>(next));
}

// The phase clock; true when the boss chases this frame.
bool phases(void) {
    zone_boss_add(BB_CLOCK, 1);
    const s16 c = ws(BB_CLOCK);
    if (c < static_cast<s16>(CLOCK_CHASE)) return false;
    if (c == static_cast<s16>(CLOCK_CHASE)) {
        zone_boss_set(BB_SWING, SWING_SLOW);
        zone_boss_set(BB_HOVER, HOVER_SLOW);
    } else if (c == static_cast<s16>(CLOCK_FAST)) {
        zone_boss_set(BB_SWING, SWING_FAST);
        zone_boss_set(BB_HOVER, HOVER_FAST);
        zone_boss_set(BB_DROP_TARGET, 0);
        zone_boss_set(BB_ANGLE, static_cast<u16>(zone_boss_w(BB_ANGLE) & ANGLE_FAST_MASK));
    } else if (c > static_cast<s16>(CLOCK_LAST)) {
        zone_boss_set(BB_CLOCK, CLOCK_CHASE);
        zone_boss_set(BB_SWING, SWING_SLOW);
        zone_boss_set(BB_HOVER, HOVER_SLOW);
        zone_boss_set(BB_DROP_TARGET, DROP_SLOW);
    }
    return true;
}

s16 chase_speed(void) {
    const s16 hits = ws(BOSS_REC_HITS);
    if (zone_boss_w(BB_SWING) == SWING_FAST && hits <= 3) return 4;
    return static_cast<s16>(6 - (hits >> 1));
}

void arena(void) {
    const s16 x = ws(BOSS_REC_X), y = ws(BOSS_REC_Y);
    auto set = [](u32 off, s16 v, u16 dir) {
        zone_boss_set(off, static_cast<u16>(v));
        zone_boss_set(ZONE_CHASE_DIR, dir);
    };
    if (x <= ARENA_X_LO) set(BOSS_REC_X, ARENA_X_LO + 1, 512);
    if (x > ARENA_X_HI) set(BOSS_REC_X, ARENA_X_HI, 1536);
    if (y <= ARENA_Y_LO) set(BOSS_REC_Y, ARENA_Y_LO + 1, 0);
    if (y > ARENA_Y_HI) set(BOSS_REC_Y, ARENA_Y_HI, 1024);
    // The cut corner turns the boss away without moving it.
    const s16 cx = ws(BOSS_REC_X), cy = ws(BOSS_REC_Y);
    if (cy <= 2236 && cx <= 1559) zone_boss_set(ZONE_CHASE_DIR, 256);
    if (cy <= 2044 && cx <= 1751) zone_boss_set(ZONE_CHASE_DIR, 256);
}

// A ball below the boss by the chain drop, swung by the sine of angle; resting on its floor
// (which arms its impact timer) when the swing would take it lower.
void ball(u32 k, u16 angle, u32 floor_off, u32 impact_off, u32 x) {
    const u32 s = zone_slot(k);
    s16 h = static_cast<s16>(ws(BOSS_REC_Z) - ws(BB_DROP) + ((sine(angle) * 64) >> 16));
    if (h < ws(floor_off)) {
        h = ws(floor_off);
        if (zone_boss_w(impact_off) == 0) zone_boss_set(impact_off, IMPACT_FRAMES);
    }
    mem_w16(s + OBJ_SLOT_Z, static_cast<u16>(h));
    mem_w32(s + OBJ_SLOT_Y, work_l(BOSS_REC_Y) + BALL_DY);
    mem_w32(s + OBJ_SLOT_X, x);
}

// The floor under slots 0, 11 and 18 (their heights kept), into +14, +16 and +18. The snap may
// leave the level-work cell changed, so the words are reached from its value saved before the
// calls (the console stores the first two through the pointer cell 0x060A80D0, which holds the
// same address for the whole game and is only read here).
void floors(void) {
    const u32 work = reg_l(reg_cell_b(4));
    reg_push32(work);
    constexpr u32 slots[] = {SLOT_BOSS, SLOT_BALL_A, SLOT_BALL_B};
    constexpr u32 offs[] = {BB_FLOOR, BB_FLOOR_A, BB_FLOOR_B};
    for (u32 i = 0; i < 3; i++) {
        const u32 s = zone_slot(slots[i]);
        const u32 kept = mem_r32(s + OBJ_SLOT_Z);
        reg_set_l(reg_cell_b(0), s);
        G_Obj_SnapToGroundHeight();
        mem_w32(s + OBJ_SLOT_Z, kept);
        mem_w16(work + offs[i], reg_w(reg_cell(0)));
    }
    reg_set_l(reg_cell_b(4), reg_pop32());
}

void chain(u32 ball_slot, u32 x0, u32 dx) {
    reg_set_l(reg_cell_b(11), ball_slot);
    reg_set_l(reg_cell(0), x0);
    reg_set_l(reg_cell_b(18), dx);
    G_LevelMain_Bumperdome3_Boss(1);
}

// While the swing is fast: ball A's impact timer counts down, sounding one frame after the
// landing; else ball B's the same way.
bool impact(u32 off) {
    if (zone_boss_w(off) == 0) return false;
    zone_boss_add(off, -1);
    if (zone_boss_w(off) != IMPACT_SOUNDS_AT) return false;
    zone_boss_sound(SOUND_IMPACT);
    return true;
}

void frame(u32 obj, u32 record, u16 attr, u16 x, u16 y, s16 lift) {
    reg_set_l(reg_cell_b(0), obj);
    reg_set_l(reg_cell_b(1), mem_r32(zone_level_ptr(record)));
    reg_set_w(reg_cell_b(2), 0);
    reg_set_w(reg_cell_b(14), attr);
    reg_set_w(reg_cell(1), static_cast<u16>(x + 4096 - y));
    reg_set_w(reg_cell(0), static_cast<u16>((static_cast<s16>(x + y) >> 1) - lift));
    G_Sprites_AddObjectFrame();
}

void draw(void) {
    const u16 angle = zone_boss_w(BB_ANGLE);
    const u32 bx = work_l(BOSS_REC_X);
    ball(SLOT_BALL_A, angle, BB_FLOOR_A, BB_IMPACT_A, bx + BALL_A_DX);
    ball(SLOT_BALL_B, static_cast<u16>((angle + 1024) & 0x07FE), BB_FLOOR_B, BB_IMPACT_B,
         bx - BALL_B_DX);
    floors();

    const u32 body = zone_slot(SLOT_BOSS);
    zone_boss_place_slot(SLOT_BOSS);
    project(body);

    const u32 a = zone_slot(SLOT_BALL_A), b = zone_slot(SLOT_BALL_B);
    chain(a, mem_r32(a + OBJ_SLOT_X) - CHAIN_A_X, CHAIN_STEP);
    chain(b, mem_r32(b + OBJ_SLOT_X) + CHAIN_B_X, 0u - CHAIN_STEP);
    reg_set_l(reg_cell_b(11), zone_slot(SLOT_LINKS_A));
    reg_set_w(reg_cell_b(13), SLOT_BALL_B - SLOT_LINKS_A);
    G_World_ToScreenList32();

    zone_boss_set(BB_ANGLE,
                  static_cast<u16>((zone_boss_w(BB_ANGLE) + zone_boss_w(BB_SWING)) & 0x07FE));
    if (zone_boss_w(BB_SWING) == SWING_FAST && !impact(BB_IMPACT_A)) impact(BB_IMPACT_B);

    reg_set_l(reg_cell(2), GT_extra_sprites.addr + gv_rd(GV_extra_sprites_len));
    frame(body, BOSS_FRAME, BOSS_ATTR, zone_boss_w(BOSS_REC_X), zone_boss_w(BOSS_REC_Y),
          ws(BB_FLOOR));
    frame(a, BALL_FRAME, BALL_ATTR, mem_r16(a + OBJ_SLOT_X), mem_r16(a + OBJ_SLOT_Y),
          static_cast<s16>(ws(BB_FLOOR_A) - 8));
    frame(b, BALL_FRAME, BALL_ATTR, mem_r16(b + OBJ_SLOT_X), mem_r16(b + OBJ_SLOT_Y),
          static_cast<s16>(ws(BB_FLOOR_B) - 8));
    gv_wr(GV_extra_sprites_len, static_cast<u16>(reg_l(reg_cell(2)) - GT_extra_sprites.addr));

    bd_player_cells();
    reg_set_l(reg_cell_b(11), zone_slot(SLOT_SPRING));
    G_Bumperdome_SpringFloorTile();
}

// The six links before the ball's slot (cell reg_cell_b(11)), from the boss toward the ball,
// sagging along the sine table's entries 1152 to 1792.
void lay_out_chain(void) {
    const u32 ball_slot = reg_l(reg_cell_b(11));
    const u32 by = work_l(BOSS_REC_Y);
    const s32 bz = ws(BOSS_REC_Z);
    const s32 sy = static_cast<s32>(mem_r32(ball_slot + OBJ_SLOT_Y) - by) >> 3;
    const s32 dz = mem_rs16(ball_slot + OBJ_SLOT_Z) - bz + 16;
    const s32 sh = static_cast<s32>(static_cast<u32>(dz) << 16) >> 3;
    const u32 x0 = reg_l(reg_cell(0)), dx = reg_l(reg_cell_b(18));
    for (u32 k = 1; k <= LINKS; k++) {
        const u32 s = ball_slot - OBJ_SLOT_SIZE * (LINKS + 1 - k);
        mem_w32(s + OBJ_SLOT_Y, by + k * static_cast<u32>(sy));
        const u32 z = (static_cast<u32>(bz) << 16) + k * static_cast<u32>(sh) +
                      static_cast<u32>(sine(SAG_FIRST + SAG_STEP * (k - 1)) * 32);
        mem_w16(s + OBJ_SLOT_Z, static_cast<u16>(z >> 16));
        mem_w32(s + OBJ_SLOT_X, x0 + (k - 1) * dx);
    }
    reg_set_l(reg_cell_b(11), ball_slot);
}

} // namespace

void G_LevelInit_Bumperdome3_Boss(void) {
    constexpr u16 words[] = {1796, 0, 560, 2304, 0, 0, 0, 96, 96, 96, 64, 0, 0, 0, 0, 40, 40, 0};
    for (u32 i = 0; i < sizeof words / sizeof words[0]; i++) zone_boss_set(2 * i, words[i]);
    zone_boss_set(ZONE_CHASE_TARGET, 0);
    zone_boss_set(ZONE_CHASE_DIR, 0);
    zone_boss_set(ZONE_CHASE_SPEED, 0);
    zone_boss_set(BOSS_REC_FLASH, 0);
    zone_boss_set(BOSS_REC_STOMPED, 0);
    zone_boss_set(BOSS_REC_HITS, 8);
    zone_boss_set(BOSS_REC_DEFEAT, 0);
    zone_art_now(zone_level_ptr(SPRING_ART), ART_DEST, ART_LONGS);
    gv_wr(GV_birds_delivered, 5);
}

void G_LevelMain_Bumperdome3_Boss(u32 state) {
    if (state == 1) {
        lay_out_chain();
        return;
    }
    bd_player_cells();
    gv_wr(GV_rest_timer, 0);
    stomp();
    bounce_hold();
    if (zone_boss_w(BOSS_REC_DEFEAT) != 0) {
        defeat();
    } else {
        floor_heat();
        if (phases()) zone_boss_chase(chase_speed());
        toward(BOSS_REC_Z, static_cast<s16>(ws(BB_FLOOR) + ws(BB_HOVER)));
        toward(BB_DROP, ws(BB_DROP_TARGET));
        arena();
    }
    draw();
}
