// Zone 7's boss act, once a frame (step 0 of G_LevelMain_Clockyard3_Boss): the machine over
// three arenas in turn, its body sinking and jumping on, the phase's hands, arms and chain
// through the inner steps, the defeat's explosions, the destroyed hands' smoke, the hands'
// shadows, the grace after a hit and the last arena's streamed art.
#include "game/records/program_records.h"
#include "game/zones/clockyard_boss_local.h"
#include "game/zones/zones.h"
#include "game/records/boss_rec.h"
#include "game/world/sprite_table.h"
#include "game/objects/sprobj.h"

#include <initializer_list>

static_assert(CYB_FLASH == BOSS_REC_FLASH && CYB_FLASH_ON == BOSS_REC_STOMPED);

namespace {

// Frame dividers (k of frame_dividers) reading 0 once every 2, 5, 8 and 32 frames.
constexpr u32 TWO_FRAME = 1, FIVE_FRAME = 4, EIGHT_FRAME = 6, THIRTYTWO_FRAME = 9;
static_assert(gt_at(GT_frame_dividers, TWO_FRAME) == FRAME_DIVIDER_2);
static_assert(gt_at(GT_frame_dividers, FIVE_FRAME) == FRAME_DIVIDER_5);
static_assert(gt_at(GT_frame_dividers, EIGHT_FRAME) == FRAME_DIVIDER_8);
static_assert(gt_at(GT_frame_dividers, THIRTYTWO_FRAME) == FRAME_DIVIDER_32);

constexpr u16 SOUND_BLAST = 0x59, SOUND_SINK = 0xBE, SOUND_SHOT = 0x4D;
constexpr u16 INTRO_TARGET = 0x0200;
constexpr u16 HURT_HELD = 10;
constexpr u16 GRACE_DESTROYED = 100;
constexpr u16 DEFEAT_FRAMES = 360, DEFEAT_TARGET = 0x00C0, DEFEAT_SCORE = 10;
constexpr u16 BODY_GONE_X = 1;
constexpr u16 BLAST_X = 0x0790, BLAST_Z = 0x0180, BLAST_Y = 0x0770;

// The shadows' piece list, the last arena's streamed art and the shot templates (table longs).
constexpr u32 LEVEL_PTR_SHADOW = 145, LEVEL_PTR_ARENA_ART = 120;
static_assert(zone_level_ptr(LEVEL_PTR_SHADOW) == 0x0608A23Cu);
static_assert(zone_level_ptr(LEVEL_PTR_ARENA_ART) == 0x0608A1D8u);
constexpr u32 TEMPLATE_PARKED_SHOT = 12;
static_assert(gt_at(GT_sprobj_template_ptrs, TEMPLATE_PARKED_SHOT) == 0x06089A24u);
constexpr u16 SHADOW_ATTR = 0xE02D;
// The large-frame drawing's inputs: the frame selector, attribute and screen X and Y words
// (word views of their cells).
// reg_cell_b(2): selector
// reg_cell_b(14): attr; reg_cell(1): screen x; reg_cell(0): screen y
constexpr u16 ART_DEST = 0xDC00, ART_WORDS = 0x0040;

// Where the body goes when it arrives from one arena's place: X there, then the next place.
struct arrival {
    u16 from_x, x, y, height;
};
constexpr arrival ARRIVALS[] = {{0x0561, 0x0661, 0x0640, 0x01A0}, {0x0661, 0x0761, 0x0740, 0x0140}};

struct point {
    u16 x, z, y;
};
// Per arena: the body's X while its hands fight, the target height once they are destroyed,
// the two shoulders and the shadows' height.
struct arena_def {
    u16 body_x, sink_to;
    point shoulder[2];
    u16 shadow;
};
constexpr arena_def ARENAS[3] = {
    {0x0561, 0x0180, {{0x0558, 0x0208, 0x0570}, {0x0590, 0x0208, 0x0538}}, 0x01E0},
    {0x0661, 0x00F0, {{0x0658, 0x01A8, 0x0670}, {0x0690, 0x01A8, 0x0638}}, 0x0180},
    {0x0761, DEFEAT_TARGET, {{0x0758, 0x0148, 0x0770}, {0x0790, 0x0148, 0x0738}}, 0x0120},
};
// Arena 0's hands: anchor and home; arenas 1 and 2: the swing's centres.
struct slam_def {
    u16 anchor_x, anchor_y, home_x, home_y;
};
constexpr slam_def SLAMS[2] = {{0x0590, 0x05B0, 0x0570, 0x05B0}, {0x05D0, 0x0570, 0x05D0, 0x0550}};
constexpr point CENTRES[2][2] = {
    {{0x0688, 0x01A0, 0x06A8}, {0x06C8, 0x01A0, 0x0668}},
    {{0x0788, 0x0140, 0x07A8}, {0x07C8, 0x0140, 0x0768}},
};
// Arena 0's shots while both hands are parked: hand 1 on the 32-frame divider's 16, hand 2 on
// its 0, each from its own random words (Q), X and Y speeds the smaller and larger of them.
struct shot_def {
    u16 divider, x, y;
    u32 random_ahead;
    bool x_smaller;
};
constexpr shot_def SHOTS[2] = {{16, 0x0550, 0x0570, 100, true}, {0, 0x0590, 0x0530, 0, false}};
constexpr u16 SHOT_Z = 0x0222;
constexpr u32 SHOT_VZ = 0xFFFE0000u; // -2.0, upward

u32 hand(u32 i) {
    return zone_work(i == 0 ? CYB_HAND1 : CYB_HAND2);
}
u32 links(u32 i) {
    return i == 0 ? CYB_SLOT_LINKS1 : CYB_SLOT_LINKS2;
}
u32 companion(u32 i) {
    return i == 0 ? CYB_SLOT_COMPANION1 : CYB_SLOT_COMPANION2;
}
bool destroyed(u32 i) {
    return mem_r16(hand(i) + CYB_HAND_HP) == 0;
}
bool both_destroyed(void) {
    return destroyed(0) && destroyed(1);
}
bool divider_zero(u32 k) {
    return zone_divider(k) == 0;
}

void hand_cells(u32 i) {
    reg_set_l(reg_cell(2), hand(i));
    reg_set_l(reg_cell_b(11), zone_slot(links(i)));
    reg_set_l(reg_cell_b(1), zone_slot(companion(i)));
}

// --- The defeat and the body -------------------------------------------------------------------
void defeat_countdown(void) {
    const u16 left = zone_boss_w(CYB_DEFEAT);
    if (left == 0) return;
    zone_boss_set(CYB_DEFEAT, static_cast<u16>(left - 1));
    if (left == 1) {
        gv_wr(GV_act_done, 1);
        return;
    }
    if (!divider_zero(FIVE_FRAME)) return;
    const u32 s = cyb_free_slot(CYB_SLOT_BLAST);
    if (!s) return;
    const u32 r = gv_rd(GV_random_cursor);
    mem_w16(s + OBJ_SLOT_ANIM_POS, 0);
    mem_w16(s + OBJ_SLOT_FRAME_WANTED, 0);
    mem_w16(s + OBJ_SLOT_X, static_cast<u16>(BLAST_X + mem_r8(r + 1)));
    mem_w16(s + OBJ_SLOT_Z, BLAST_Z);
    mem_w16(s + OBJ_SLOT_Y, static_cast<u16>(BLAST_Y + mem_r8(r + 3)));
    cyb_project(s);
    zone_boss_sound(SOUND_BLAST);
}

// The body sinks one a frame toward its target; a sink step that meets a target other than
// the intro's moves it on (an every-frame equality test would move it again from the new
// place at once).
void body_height(void) {
    const u16 target = zone_boss_w(CYB_TARGET);
    if (zone_boss_w(CYB_HEIGHT) == target) return;
    zone_boss_add(CYB_HEIGHT, -1);
    if (divider_zero(FIVE_FRAME) && target != INTRO_TARGET && zone_boss_w(CYB_DEFEAT) == 0)
        zone_boss_sound(SOUND_SINK);
    if (zone_boss_w(CYB_HEIGHT) != target || target == INTRO_TARGET) return;
    const u16 x = zone_boss_w(CYB_X);
    for (const arrival &a : ARRIVALS) {
        if (x != a.from_x) continue;
        zone_boss_set(CYB_X, a.x);
        zone_boss_set(CYB_Y, a.y);
        zone_boss_set(CYB_HEIGHT, a.height);
        zone_boss_set(CYB_TARGET, a.height);
        zone_slot_w16(CYB_SLOT_STAGE, OBJ_SLOT_ANIM_POS, 6);
        return;
    }
    zone_boss_set(CYB_X, BODY_GONE_X);
}

void body_slot(void) {
    const u32 b = zone_slot(CYB_SLOT_BODY);
    mem_w32(b + OBJ_SLOT_X, mem_r32(zone_work(CYB_X)));
    mem_w32(b + OBJ_SLOT_Z, static_cast<u32>(zone_boss_w(CYB_HEIGHT)) << 16);
    mem_w32(b + OBJ_SLOT_Y, mem_r32(zone_work(CYB_Y)));
}

// --- The phases --------------------------------------------------------------------------------
void arms(u32 arena) {
    for (u32 i = 0; i < 2; i++) {
        const point &s = ARENAS[arena].shoulder[i];
        reg_set_l(reg_cell(2), hand(i));
        reg_set_l(reg_cell_b(11), zone_slot(links(i)));
        reg_set_l(reg_cell_b(2), static_cast<u32>(s.x) << 16);
        reg_set_l(reg_cell_b(3), static_cast<u32>(s.z) << 16);
        reg_set_l(reg_cell_b(9), static_cast<u32>(s.y) << 16);
        G_LevelMain_Clockyard3_Boss(2);
    }
    reg_set_w(reg_cell_b(18), ARENAS[arena].shadow);
}

void parked_shots(void) {
    if (zone_w16(CYB_HAND1 + CYB_HAND_PARKED) == 0 || zone_w16(CYB_HAND2 + CYB_HAND_PARKED) == 0)
        return;
    const u16 d = zone_divider(THIRTYTWO_FRAME);
    for (u32 i = 0; i < 2; i++) {
        const shot_def &s = SHOTS[i];
        if (d != s.divider || destroyed(i)) continue;
        const u32 q = gv_rd(GV_random_cursor) + s.random_ahead;
        const u32 shot =
            cyb_spawn(gt_at(GT_sprobj_template_ptrs, TEMPLATE_PARKED_SHOT), s.x, SHOT_Z, s.y);
        mem_w32(shot + SPROBJ_VEL_Z, SHOT_VZ);
        const u32 a = 2u * mem_r16(q), b = 2u * mem_r16(q + 2);
        const u32 lo = a < b ? a : b, hi = a < b ? b : a;
        mem_w32(shot + SPROBJ_VEL_X, s.x_smaller ? lo : hi);
        mem_w32(shot + SPROBJ_VEL_Y, s.x_smaller ? hi : lo);
        zone_boss_sound(SOUND_SHOT);
    }
}

void phase0(void) {
    if (zone_boss_w(CYB_INTRO) != 0) {
        zone_boss_add(CYB_INTRO, -1);
    } else {
        for (u32 i = 0; i < 2; i++) {
            const slam_def &s = SLAMS[i];
            hand_cells(i);
            reg_set_w(reg_cell_b(3), s.anchor_x);
            reg_set_w(reg_cell_b(9), s.anchor_y);
            reg_set_w(reg_cell(1), s.home_x);
            reg_set_w(reg_cell(0), s.home_y);
            G_LevelMain_Clockyard3_Boss(1);
        }
        parked_shots();
    }
    arms(0);
    if (!both_destroyed()) return;
    zone_boss_set(CYB_GRACE, GRACE_DESTROYED);
    if (zone_boss_w(CYB_X) == ARENAS[0].body_x)
        zone_boss_set(CYB_TARGET, ARENAS[0].sink_to);
    else
        G_LevelMain_Clockyard3_Boss(3);
}

void swing_hands(u32 arena) {
    for (u32 i = 0; i < 2; i++) {
        const point &c = CENTRES[arena - 1][i];
        hand_cells(i);
        reg_set_l(reg_cell(1), static_cast<u32>(c.x) << 16);
        reg_set_l(reg_cell_b(14), static_cast<u32>(c.y) << 16);
        reg_set_w(reg_cell(0), c.z);
        G_LevelMain_Clockyard3_Boss(arena == 1 ? 4 : 7);
    }
}

void phase1(void) {
    swing_hands(1);
    G_LevelMain_Clockyard3_Boss(5);
    reg_set_l(reg_cell_b(6), GT_height_map.addr);
    if (both_destroyed()) {
        zone_boss_set(CYB_TRAIL + TRAIL_PHASE, 0);
        zone_boss_set(CYB_GRACE, GRACE_DESTROYED);
        if (zone_boss_w(CYB_X) == ARENAS[1].body_x)
            zone_boss_set(CYB_TARGET, ARENAS[1].sink_to);
        else
            G_LevelMain_Clockyard3_Boss(6);
    }
    arms(1);
}

// The defeat starts while its countdown is 0; on the frame the countdown runs out it is 0
// again, so the last frame starts it once more (and adds the points again) before the act
// ends, as the console did.
void phase2(void) {
    swing_hands(2);
    reg_set_l(reg_cell_b(6), GT_height_map.addr);
    if (both_destroyed()) {
        zone_boss_set(CYB_GRACE, GRACE_DESTROYED);
        if (zone_boss_w(CYB_DEFEAT) == 0) {
            zone_boss_set(CYB_TARGET, DEFEAT_TARGET);
            zone_boss_set(CYB_DEFEAT, DEFEAT_FRAMES);
            gv_wr(GV_score, static_cast<u16>(gv_rd(GV_score) + DEFEAT_SCORE));
        }
    }
    arms(2);
}

// --- After the phase: projection, smoke, shadows, grace and art --------------------------------
void smoke(void) {
    const u32 r = gv_rd(GV_random_cursor);
    if (mem_r16(r) > 0x1FFF) return;
    const u32 h = hand(divider_zero(TWO_FRAME) ? 0 : 1);
    if (mem_r16(h + CYB_HAND_HP) != 0) return;
    const u32 s = cyb_free_slot(CYB_SLOT_SMOKE);
    if (!s) return;
    mem_w16(s + OBJ_SLOT_ANIM_POS, 0);
    mem_w16(s + OBJ_SLOT_FRAME_WANTED, 0);
    mem_w16(s + OBJ_SLOT_X, static_cast<u16>(mem_r16(h + CYB_HAND_X) + (mem_r8(r + 3) & 7)));
    mem_w16(s + OBJ_SLOT_Z, static_cast<u16>(mem_r16(h + CYB_HAND_HEIGHT) + (mem_r8(r + 5) & 15)));
    mem_w16(s + OBJ_SLOT_Y, static_cast<u16>(mem_r16(h + CYB_HAND_Y) + (mem_r8(r + 7) & 7)));
    cyb_project(s);
}

// The hands' shadows at the height the phase's work left in the hero's cell word.
void shadows(void) {
    const u32 list = zone_table_long(zone_level_ptr(LEVEL_PTR_SHADOW));
    const s16 lift = reg_sw(reg_cell_b(18));
    reg_set_l(reg_cell(2), GT_extra_sprites.addr + gv_rd(GV_extra_sprites_len));
    for (u32 k : {CYB_SLOT_HAND1, CYB_SLOT_HAND2}) {
        if (!list) break;
        const u32 s = zone_slot(k);
        const u16 x = mem_r16(s + OBJ_SLOT_X), y = mem_r16(s + OBJ_SLOT_Y);
        reg_set_l(reg_cell_b(0), s);
        reg_set_l(reg_cell_b(1), list);
        reg_set_w(reg_cell_b(2), 0);
        reg_set_w(reg_cell_b(14), SHADOW_ATTR);
        reg_set_w(reg_cell(1), static_cast<u16>(x - y + 0x1000));
        reg_set_w(reg_cell(0), static_cast<u16>((static_cast<s16>(x + y) >> 1) - lift));
        G_Sprites_AddObjectFrame();
    }
    gv_wr(GV_extra_sprites_len, static_cast<u16>(reg_l(reg_cell(2)) - GT_extra_sprites.addr));
    reg_set_w(reg_cell_b(18), mem_r16(GT_player_rec.addr + PLAYER_REC_CELL));
}

void grace(void) {
    const u16 g = zone_boss_w(CYB_GRACE);
    if (g == 0) return;
    zone_boss_set(CYB_GRACE, static_cast<u16>(g - 1));
    mem_w16(GT_player_rec.addr + PLAYER_REC_HURT, g > 1 ? HURT_HELD : 0);
    mem_w16(GT_player_rec.addr + PLAYER_REC_VISIBILITY, 0);
}

void arena_art(void) {
    if (zone_boss_w(CYB_PHASE) != 2 || !divider_zero(TWO_FRAME)) return;
    const u32 base = zone_table_long(zone_level_ptr(LEVEL_PTR_ARENA_ART));
    const s32 offset = static_cast<s16>(gv_rd(GV_art_anim_offset));
    zone_dma_request(base + static_cast<u32>(offset), ART_DEST, ART_WORDS);
}

void frame(void) {
    reg_set_l(reg_cell_b(0), GT_player_rec.addr);
    reg_set_l(reg_cell_b(6), GT_height_map.addr);
    reg_set_w(reg_cell_b(18), mem_r16(GT_player_rec.addr + PLAYER_REC_CELL));
    mem_w16(GT_player_rec.addr + PLAYER_REC_SHADOW_IN_GROUP, 1);
    gv_wr(GV_rest_timer, 0);

    defeat_countdown();
    body_height();
    body_slot();
    G_Boss_FlashHit();

    switch (zone_boss_w(CYB_PHASE)) {
    case 0: phase0(); break;
    case 1: phase1(); break;
    case 2: phase2(); break;
    default: G_Debug_BadSwitch(); break;
    }

    reg_set_l(reg_cell_b(11), zone_slot(CYB_SLOT_BODY));
    reg_set_w(reg_cell_b(13), CYB_SLOT_STAGE);
    G_World_ToScreenList32();
    smoke();
    shadows();
    grace();
    arena_art();
}

} // namespace

void G_LevelMain_Clockyard3_Boss(u32 step) {
    switch (step) {
    case 0: frame(); return;
    case 1: cyb_hand_slam(); return;
    case 2: cyb_arm(); return;
    case 3: cyb_way(3); return;
    case 4: cyb_hand_swing(1); return;
    case 5: cyb_chain(); return;
    case 6: cyb_way(6); return;
    case 7: cyb_hand_swing(2); return;
    default: G_Debug_BadSwitch(); return;
    }
}

// --- The next arena
// -------------------------------------------------------------------------------
namespace {

// The hands back with four hit points each, hand 1 first; hand 2's angles half a turn on.
void hands_back(void) {
    constexpr u16 TIMERS[2] = {400, 700}, ANGLES[2] = {0, 0x0400};
    for (u32 i = 0; i < 2; i++) {
        const u32 h = hand(i);
        mem_w16(h + CYB_HAND_TIMER, TIMERS[i]);
        mem_w16(h + CYB_HAND_HP, 4);
        mem_w16(h + CYB_HAND_SWING, ANGLES[i]);
        mem_w16(h + CYB_HAND_BOB, ANGLES[i]);
    }
}
void move_slot(u32 k, s16 dx, s16 dz, s16 dy) {
    const u32 s = zone_slot(k);
    mem_w16(s + OBJ_SLOT_X, static_cast<u16>(mem_r16(s + OBJ_SLOT_X) + dx));
    mem_w16(s + OBJ_SLOT_Z, static_cast<u16>(mem_r16(s + OBJ_SLOT_Z) + dz));
    mem_w16(s + OBJ_SLOT_Y, static_cast<u16>(mem_r16(s + OBJ_SLOT_Y) + dy));
}

} // namespace

void cyb_next_arena(u32 from_phase) {
    constexpr u16 HAND_FRAME[2] = {8, 4}, HAND_STATE[2] = {6, 0x0C};
    zone_boss_set(CYB_PHASE, static_cast<u16>(from_phase + 1));
    if (from_phase == 0) {
        zone_boss_set(CYB_GUIDE, 600);
        zone_boss_set(CYB_GUIDE_ON, 0);
    }
    for (u32 k : {CYB_SLOT_HAND1, CYB_SLOT_HAND2}) {
        zone_slot_w16(k, OBJ_SLOT_FRAME_WANTED, HAND_FRAME[from_phase]);
        zone_slot_w16(k, OBJ_SLOT_ANIM_POS, HAND_STATE[from_phase]);
    }
    hands_back();
    for (u32 k : {CYB_SLOT_COMPANION2, CYB_SLOT_COMPANION1}) {
        zone_slot_w16(k, OBJ_SLOT_ANIM_POS, 6);
        move_slot(k, 0x0100, -0x0060, 0x0100);
    }
    if (from_phase == 0) {
        move_slot(CYB_SLOT_STAGE, 0x0060, -0x0060, 0x01A0);
        zone_slot_w16(CYB_SLOT_STAGE, OBJ_SLOT_ANIM_POS, 0);
    }
}
