// The final boss's step 6: the boss comes down in an arc, hovers and tosses up to five bombs
// (slots 20 to 24) by the drop table; each bomb flies up, waits, picks the cell the hero stands
// in, shows a target marker there and falls onto it, exploding on landing. Between the bomb
// runs the boss comes down, slides along X and back and sinks. One stomp ends the step.
#include "game/zones/lastbout_local.h"
#include "game/zones/zones.h"

namespace {

constexpr u16 SOUND_ARC = 0xD0, SOUND_DROP = 0x4E, SOUND_LAND = 0x5F, SOUND_SLIDE = 0xBE;
constexpr u16 SOUND_BACK = 0x73, SOUND_TARGET = 0x51;
constexpr s16 ARC_X = 1656, ARC_Y = 1632;
constexpr s16 ARC_SOUND_AT = 128, ARC_DOWN_TO = 511, ARC_LOW_TO = 1279, ARC_UP_FROM = 1280;
constexpr s16 ARC_END = 1791, ARC_BASE = 1248, ARC_LOW = 736;
constexpr u32 ARC_DOWN_AT = 1024, ARC_UP_AHEAD = 256; // sine-table byte offsets
constexpr s16 WAIT = 60, FLOOR = 800, DROP_FALL = 8, SLIDE_TO = 1696, SINK_TO = 736;
constexpr s16 ARC_AGAIN_AT = 512;
// The bombs.
constexpr u32 SLOT_BOMBS = LASTBOUT_SLOT_BOMBS, BOMBS = LASTBOUT_BOMBS;
constexpr s16 BOMB_IDLE_X = 16;
constexpr u16 BOMB_ABOVE_BOSS = 14, BOMB_THROWN_ATTR = 0xE20B, BOMB_TARGET_ATTR = 0xE219;
constexpr u16 BOMB_THROWN_LOOK = 0, BOMB_TARGET_LOOK = 4;
constexpr s16 BOMB_RISE = 8, BOMB_HIGH = 1151, BOMB_TOP = 1152, BOMB_FALL = 8;
constexpr u16 BOMB_WAIT = 260, BOMB_TARGET_AT = 95, BOMB_FALL_FROM = 44;
constexpr u16 CELL_MASK = 0xFFE0, CELL_CENTRE = 16;
// The marker's screen place and the window it shows in (widened by the margins).
constexpr u16 MARKER_SCREEN_X = 4217, MARKER_SCREEN_Y = 676;
constexpr s32 MARKER_LEFT = 111, MARKER_RIGHT = 448, MARKER_TOP = 112, MARKER_BOTTOM = 352;
// reg_cell(2): extra write
// The step's end writes; step 8 starts high above its spot.
constexpr u16 TOP_END_ATTR = 0xE47F, TOP_END_PARAM = 8, PART_END_ANIM = 6;
constexpr u32 SLOT_GUN = LASTBOUT_SLOT_GUN;
constexpr s16 NEXT_X = 1824, NEXT_Z = 2560, NEXT_Y = 2048;

void next_phase(void) {
    lastbout_to_phase(static_cast<u16>(lastbout_phase() + 4));
}
void slide_sound(void) {
    if (lastbout_fifth_frame()) zone_boss_sound(SOUND_SLIDE);
}
void arc_height(u32 byte_offset) {
    zone_boss_set(LASTBOUT_Z, static_cast<u16>(lastbout_sine(byte_offset) + ARC_BASE));
}

// The first drop-table entry of this t drops its bomb beside the boss.
// Unlike the console, an entry whose slot offset names none of the 80 object slots (a multiple
// of 52 up to 79 x 52) drops nothing, with one warning: the console wrote into whatever lay
// there, the records after the slots among it.
void drop(s16 t) {
    const u32 table = gv_rd(GV_lastbout_drop_table_ptr);
    for (u32 i = 0; i < LASTBOUT_DROP_ENTRIES; i++) {
        const u32 e = table + i * LASTBOUT_DROP_ENTRY;
        if (mem_rs16(e + LASTBOUT_DROP_T) != t) continue;
        const u16 off = mem_r16(e + LASTBOUT_DROP_SLOT);
        if (off % OBJ_SLOT_SIZE != 0 || off / OBJ_SLOT_SIZE >= OBJ_SLOT_COUNT) {
            v3d_warn_once("lastbout-drop",
                          "lastbout: drop-table entry %u names slot offset %u, "
                          "no object slot; it drops nothing",
                          i, off);
            return;
        }
        const u32 bomb = zone_slot_at(off);
        mem_w16(bomb + OBJ_SLOT_X,
                static_cast<u16>(zone_boss_w(LASTBOUT_X) + mem_r16(e + LASTBOUT_DROP_DX)));
        mem_w16(bomb + OBJ_SLOT_Z, static_cast<u16>(zone_boss_w(LASTBOUT_Z) + BOMB_ABOVE_BOSS));
        mem_w16(bomb + OBJ_SLOT_Y,
                static_cast<u16>(zone_boss_w(LASTBOUT_Y) + mem_r16(e + LASTBOUT_DROP_DY)));
        mem_w16(bomb + OBJ_SLOT_PARAMS, BOMB_THROWN_LOOK);
        mem_w16(bomb + OBJ_SLOT_ATTR, BOMB_THROWN_ATTR);
        zone_boss_sound(SOUND_DROP);
        return;
    }
}

// The arc by t: down from 1248 on the sine, low at 736 while the bombs drop, back up.
void arc(void) {
    zone_boss_set(LASTBOUT_X, static_cast<u16>(ARC_X));
    zone_boss_set(LASTBOUT_Y, static_cast<u16>(ARC_Y));
    const s16 t = lastbout_t();
    if (t == ARC_SOUND_AT) zone_boss_sound(SOUND_ARC);
    if (t <= ARC_DOWN_TO) {
        arc_height(ARC_DOWN_AT + static_cast<u32>(t));
    } else if (t <= ARC_LOW_TO) {
        zone_boss_set(LASTBOUT_Z, static_cast<u16>(ARC_LOW));
        drop(t);
    }
    if (t == ARC_UP_FROM) zone_boss_sound(SOUND_DROP);
    if (t >= ARC_UP_FROM) arc_height(static_cast<u32>(t) + ARC_UP_AHEAD);
    lastbout_set_t(static_cast<s16>(t + 4));
    if (lastbout_t() <= ARC_END) return;
    lastbout_set_t(WAIT);
    lastbout_to_phase(4);
}

void phase(void) {
    switch (lastbout_phase()) {
    case 0: arc(); return;
    case 4:
    case 12:
        if (lastbout_count_down()) next_phase();
        return;
    case 8:
        zone_boss_add(LASTBOUT_Z, -DROP_FALL);
        if (zone_boss_ws(LASTBOUT_Z) > FLOOR) return;
        zone_boss_set(LASTBOUT_Z, static_cast<u16>(FLOOR));
        zone_boss_sound(SOUND_LAND);
        lastbout_set_t(WAIT);
        lastbout_attr_bit(LASTBOUT_SLOT_TOP, LASTBOUT_ATTR_FRONT, true);
        lastbout_to_phase(12);
        return;
    case 16:
        slide_sound();
        zone_boss_add(LASTBOUT_X, 1);
        if (zone_boss_ws(LASTBOUT_X) == SLIDE_TO) lastbout_to_phase(20);
        return;
    case 20:
        slide_sound();
        zone_boss_add(LASTBOUT_X, -1);
        if (zone_boss_ws(LASTBOUT_X) != ARC_X) return;
        zone_boss_sound(SOUND_BACK);
        lastbout_attr_bit(LASTBOUT_SLOT_TOP, LASTBOUT_ATTR_FRONT, false);
        lastbout_to_phase(24);
        return;
    case 24:
        zone_boss_add(LASTBOUT_Z, -1);
        if (zone_boss_ws(LASTBOUT_Z) > SINK_TO) return;
        zone_boss_set(LASTBOUT_Z, static_cast<u16>(SINK_TO));
        lastbout_set_t(ARC_AGAIN_AT);
        lastbout_to_phase(0);
        return;
    default:
        G_Debug_BadSwitch();
        lastbout_rest_move(6);
        return;
    }
}

// The bomb's explosion where it is; the loop's cells kept on the game stack around it.
void explode(u32 bomb) {
    reg_push32(reg_l(reg_cell_b(11)));
    reg_push32(reg_l(reg_cell(2)));
    reg_set_w(reg_cell(1), mem_r16(bomb + OBJ_SLOT_X));
    reg_set_w(reg_cell(0), mem_r16(bomb + OBJ_SLOT_Z));
    reg_set_w(reg_cell_b(14), mem_r16(bomb + OBJ_SLOT_Y));
    G_Lastbout_Explode();
    reg_set_l(reg_cell(2), reg_pop32());
    reg_set_l(reg_cell_b(11), reg_pop32());
    mem_w16(bomb + OBJ_SLOT_X, static_cast<u16>(BOMB_IDLE_X));
}

// The marker on the bomb's target, its tile one frame back every 8 timer frames, written only
// inside the view window widened by the margins.
// Unlike the console, which wrote the marker with no room test, it goes through the bounded
// extra_sprites appender: a full list leaves it out (one warning) and the write cell moves on
// only for an entry taken.
void marker(u32 bomb, u16 timer) {
    const u16 attr = static_cast<u16>(LASTBOUT_MARKER_ATTR - ((timer & 0xF8) / 2));
    const u16 x = mem_r16(bomb + OBJ_SLOT_X), y = mem_r16(bomb + OBJ_SLOT_Y);
    const s16 sx = static_cast<s16>(x - y + MARKER_SCREEN_X - mem_r16(GT_camera_rec.addr));
    const s16 sy = static_cast<s16>((static_cast<s16>(x + y) >> 1) -
                                    mem_r16(GT_camera_rec.addr + 2) - MARKER_SCREEN_Y);
    const s32 e = port_wide_extra();
    if (sx <= MARKER_LEFT - e || sx > MARKER_RIGHT + e) return;
    if (sy < MARKER_TOP || sy > MARKER_BOTTOM) return;
    world_extra_sprite_append(static_cast<u16>(sy), LASTBOUT_MARKER_CELLS, attr,
                              static_cast<u16>(sx));
}

// One bomb's frame: the climb, the wait out of sight, the target taken once at 95, the marker
// from 95 down, the fall from 44 and the explosion at 0.
void bomb_frame(u32 bomb) {
    if (mem_rs16(bomb + OBJ_SLOT_X) == BOMB_IDLE_X) return;
    const u16 timer = mem_r16(bomb + OBJ_SLOT_PARAMS + 2);
    if (timer == 0) {
        const s16 z = static_cast<s16>(mem_rs16(bomb + OBJ_SLOT_Z) + BOMB_RISE);
        mem_w16(bomb + OBJ_SLOT_Z, static_cast<u16>(z));
        if (z <= BOMB_HIGH) return;
        mem_w16(bomb + OBJ_SLOT_Z, static_cast<u16>(BOMB_TOP));
        mem_w16(bomb + OBJ_SLOT_PARAMS + 2, BOMB_WAIT);
        return;
    }
    const u16 left = static_cast<u16>(timer - 1);
    mem_w16(bomb + OBJ_SLOT_PARAMS + 2, left);
    if (left == 0) {
        explode(bomb);
        return;
    }
    if (left > BOMB_TARGET_AT) return;
    if (left == BOMB_TARGET_AT) {
        const u32 p = lastbout_player();
        mem_w16(bomb + OBJ_SLOT_X,
                static_cast<u16>((mem_r16(p + PLAYER_REC_X) & CELL_MASK) + CELL_CENTRE));
        mem_w16(bomb + OBJ_SLOT_Y,
                static_cast<u16>((mem_r16(p + PLAYER_REC_Y) & CELL_MASK) + CELL_CENTRE));
        mem_w16(bomb + OBJ_SLOT_PARAMS, BOMB_TARGET_LOOK);
        mem_w16(bomb + OBJ_SLOT_ATTR, BOMB_TARGET_ATTR);
        zone_boss_sound(SOUND_TARGET);
    }
    marker(bomb, left);
    if (left <= BOMB_FALL_FROM)
        mem_w16(bomb + OBJ_SLOT_Z, static_cast<u16>(mem_rs16(bomb + OBJ_SLOT_Z) - BOMB_FALL));
}

void bombs(void) {
    reg_set_l(reg_cell(2), GT_extra_sprites.addr + gv_rd(GV_extra_sprites_len));
    for (u32 i = 0; i < BOMBS; i++) {
        const u32 bomb = lastbout_slot(SLOT_BOMBS + i);
        reg_set_l(reg_cell_b(11), bomb);
        bomb_frame(bomb);
    }
    gv_wr(GV_extra_sprites_len, static_cast<u16>(reg_l(reg_cell(2)) - GT_extra_sprites.addr));
    reg_set_l(reg_cell_b(11), lastbout_slot(SLOT_BOMBS));
    reg_set_w(reg_cell_b(13), BOMBS - 1);
    G_World_ToScreenList32();
}

void end_step(void) {
    lastbout_end_step(6);
    for (u32 k = LASTBOUT_SLOT_HAND_A; k <= LASTBOUT_SLOT_PART; k++)
        zone_slot_w16(k, OBJ_SLOT_X, 1);
    zone_slot_w16(LASTBOUT_SLOT_TOP, OBJ_SLOT_ATTR, TOP_END_ATTR);
    zone_slot_w16(LASTBOUT_SLOT_TOP, OBJ_SLOT_PARAMS, TOP_END_PARAM);
    zone_slot_w16(LASTBOUT_SLOT_PART, OBJ_SLOT_FRAME_WANTED, 0);
    zone_slot_w16(LASTBOUT_SLOT_PART, OBJ_SLOT_ANIM_POS, PART_END_ANIM);
    zone_slot_w16(SLOT_GUN, OBJ_SLOT_FRAME_WANTED, 0);
    zone_slot_w16(SLOT_GUN, OBJ_SLOT_ANIM_POS, 0);
    zone_boss_set(LASTBOUT_X, static_cast<u16>(NEXT_X));
    zone_boss_set(LASTBOUT_Z, static_cast<u16>(NEXT_Z));
    zone_boss_set(LASTBOUT_Y, static_cast<u16>(NEXT_Y));
}

} // namespace

void G_Lastbout_Step6(void) {
    const int r = lastbout_react(6);
    if (r == LASTBOUT_REACT_ENDED)
        end_step();
    else if (r == LASTBOUT_REACT_NONE)
        phase();
    G_Lastbout_CheckStomp();
    bombs();
    G_Lastbout_UpdateWeapon();
}
