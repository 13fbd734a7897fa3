// Zone 4's boss act: its set-up, and once a frame the stomp (which restarts the command script),
// the defeat or the command fetched from the act data (hold, hatch, chase with its height
// targets), the arena's eight edges, the facing, the height and the hatch's bomb drop; then the
// drawing: the boss, the dipping hatch, the falling bombs, the ring of arms (one per hit left)
// with their companions, the ground frame, and the zone's debris and streamed art.
#include "game/zones/boss_local.h"
#include "game/zones/zones.h"
#include "game/records/boss_rec.h"
#include "game/records/obj_slot.h"
#include "game/records/xlat_addrs.h"
#include "host/xlat.h"

namespace {

// level_work words (+0/+4/+6 and +56..+62 are the boss record's; +42..+46 the chase's).
constexpr u32 FB_HATCH = 20;      // hatch timer: 60 from command 8 down to 0
constexpr u32 FB_TARGET_Z = 26;   // target height
constexpr u32 FB_SCRIPT_OFF = 28; // byte offset of the next pair
constexpr u32 FB_COMMAND = 30;
constexpr u32 FB_FRAMES = 32;    // frames left of the command
constexpr u32 FB_BOMB = 34;      // bomb slot offset: 0 (slot 2) or 52 (slot 3)
constexpr u32 FB_RING = 36;      // ring angle
constexpr u32 FB_COMPANION = 38; // offset of the next companion, k x 52
constexpr u32 FB_LOW = 48;       // frames spent at the low height

constexpr u32 SLOT_BOSS = 0, SLOT_HATCH = 1, SLOT_BOMB_A = 2, SLOT_ARMS = 4, ARMS = 8;
constexpr u32 SLOT_BLAST_FIRST = 12, SLOT_COMPANIONS = 16;
constexpr u16 STOMP_RESTART = 40;
constexpr u16 CMD_CHASE = 0, CMD_HOLD = 4, CMD_HATCH = 8;
constexpr u16 HATCH_FRAMES = 60, HATCH_DROP_AT = 30;
constexpr s16 LOW_Z = 176, HIGH_Z = 256, SINK_AT = 400, RISE_AT = 100;
constexpr u16 SOUND_HATCH = 0x7E, SOUND_BOMB = 0x51, SOUND_BURST = 0x59, SOUND_COMPANION = 0xC8;
constexpr u16 BOMB_TYPE = 224, BOMB_FALL_FRAMES = 240, BOMB_EXTENTS = 0x161B;
constexpr s16 BOMB_Z = 224, BOMB_FLOOR = 144;
constexpr u16 RING_STEP = 256, RING_TURN = 12;
constexpr u16 LOW_LAUNCH_LAST = 119, LOW_CYCLE = 180, COMPANION_LAST = 364;
constexpr u16 PLAYER_PATTERN = 0x07DB;
constexpr u32 THREE_FRAME = 2; // frame divider word 0x0609809E

// reg_w(reg_cell_b(13)): stomp
// reg_w(reg_cell(1)): pos x; reg_w(reg_cell(0)): pos y
// reg_cell(2): write cell
// reg_w(reg_cell_b(2)): frame select; reg_w(reg_cell_b(14)): attr
constexpr u32 GROUND_FRAME = 122, BOMB_DESC = 74; // level_ptr_table slots
constexpr u16 GROUND_ATTR = 0x6010;
constexpr s16 GROUND_LIFT = 144;

s16 ws(u32 off) {
    return zone_boss_ws(off);
}
u32 slot(u32 k) {
    return zone_slot(k);
}
void w16(u32 a, u16 v) {
    mem_w16(a, v);
}
void project(u32 s) {
    reg_set_l(reg_cell_b(11), s);
    G_World_ToScreen();
}
void remove(u32 s) {
    w16(s + OBJ_SLOT_DEPTH, 0xFFFF);
    w16(s + OBJ_SLOT_SCREEN_X, 0);
}
s16 sine(u32 a) {
    return mem_rs16(zone_table_long(GV_sine_table_ptr.addr) + a);
}

void fetch(void) {
    zone_boss_fetch(gt_at(GT_frostreach_ptrs, 0), // the boss's script long
                    FB_SCRIPT_OFF, FB_COMMAND, FB_FRAMES);
}

void chase(void) {
    zone_boss_chase(static_cast<s16>(6 - (ws(BOSS_REC_HITS) >> 1)));
    if (ws(FB_FRAMES) == SINK_AT) zone_boss_set(FB_TARGET_Z, static_cast<u16>(LOW_Z));
    if (ws(FB_FRAMES) == RISE_AT) zone_boss_set(FB_TARGET_Z, static_cast<u16>(HIGH_Z));
}

void command(void) {
    switch (zone_boss_w(FB_COMMAND)) {
    case CMD_HOLD: zone_boss_set(ZONE_CHASE_DIR, 0); return;
    case CMD_HATCH:
        zone_boss_set(FB_HATCH, HATCH_FRAMES);
        zone_boss_sound(SOUND_HATCH);
        return;
    case CMD_CHASE: chase(); return;
    default:
        G_Debug_BadSwitch();
        chase();
        return;
    }
}

// The octagon's edges, each later one overriding the direction an earlier one set.
void arena(void) {
    const u16 x = zone_boss_w(BOSS_REC_X), y = zone_boss_w(BOSS_REC_Y);
    const s16 sx = static_cast<s16>(x), sy = static_cast<s16>(y);
    const s16 diff = static_cast<s16>(x - y), rest = static_cast<s16>(4096 - x - y);
    auto dir = [](u16 d) { zone_boss_set(ZONE_CHASE_DIR, d); };
    if (sx <= 1855) dir(512);
    if (sx > 2240) dir(1536);
    if (sy < 1856) dir(0);
    if (sy > 2240) dir(1024);
    if (diff > 215) dir(1792);
    if (diff < -215) dir(768);
    if (rest > 271) dir(256);
    if (rest < -279) dir(1280);
}

void facing(void) {
    const u16 d = zone_boss_w(ZONE_CHASE_DIR);
    u16 f = 0;
    if (d >= 256 && d <= 768)
        f = 0xFFFF;
    else if (d >= 1280 && d <= 1791)
        f = 1;
    w16(slot(SLOT_BOSS) + OBJ_SLOT_PARAMS, f);
}

void height(void) {
    const s16 z = ws(BOSS_REC_Z), t = ws(FB_TARGET_Z);
    if (z < t) zone_boss_add(BOSS_REC_Z, 1);
    if (z > t) zone_boss_add(BOSS_REC_Z, -1);
}

// Slot 3 first, then 2, 3, ...; a slot still in use skips this drop.
void drop_bomb(void) {
    u16 off = static_cast<u16>(zone_boss_w(FB_BOMB) + OBJ_SLOT_SIZE);
    if (off > OBJ_SLOT_SIZE) off = 0;
    zone_boss_set(FB_BOMB, off);
    const u32 s = slot(SLOT_BOMB_A) + off, body = slot(SLOT_BOSS);
    if (mem_rs16(s + OBJ_SLOT_DEPTH) >= 0) return;
    w16(s + OBJ_SLOT_X, static_cast<u16>(mem_r16(body + OBJ_SLOT_X) - 2));
    w16(s + OBJ_SLOT_X + 2, mem_r16(body + OBJ_SLOT_X + 2));
    w16(s + OBJ_SLOT_Z, static_cast<u16>(BOMB_Z));
    w16(s + OBJ_SLOT_Y, static_cast<u16>(mem_r16(body + OBJ_SLOT_Y) - 2));
    w16(s + OBJ_SLOT_Y + 2, mem_r16(body + OBJ_SLOT_Y + 2));
    w16(s + OBJ_SLOT_ANIM_POS, 0);
    w16(s + OBJ_SLOT_DEPTH, 0xFFFF);
    w16(s + OBJ_SLOT_FRAME_SHOWN, 0xFFFF);
    mem_w32(s + OBJ_SLOT_DESC, mem_r32(zone_level_ptr(BOMB_DESC)));
    w16(s + OBJ_SLOT_FRAME_WANTED, 0);
    w16(s + OBJ_SLOT_TYPE, BOMB_TYPE);
    w16(s + OBJ_SLOT_PARAMS, 0);
    w16(s + OBJ_SLOT_PARAMS + 2, BOMB_FALL_FRAMES);
    w16(s + OBJ_SLOT_PARAMS + 4, 0);
    w16(s + OBJ_SLOT_EXTENT_A, BOMB_EXTENTS);
    w16(s + OBJ_SLOT_ATTR, static_cast<u16>(mem_r16(s + OBJ_SLOT_ATTR) & 0x9FFF));
    zone_boss_sound(SOUND_BOMB);
}

void hatch(void) {
    if (zone_boss_w(FB_HATCH) == 0) return;
    zone_boss_add(FB_HATCH, -1);
    if (zone_boss_w(FB_HATCH) == HATCH_DROP_AT) drop_bomb();
}

// How far the hatch dips below the boss at hatch timer t.
s16 hatch_dip(s16 t) {
    if (t <= 13) return t;
    if (t <= 56) return 14;
    return static_cast<s16>(238 - 4 * t);
}

void draw_bomb(u32 s) {
    const u32 count = s + OBJ_SLOT_PARAMS + 2, flag = s + OBJ_SLOT_PARAMS + 4;
    if (mem_r16(count) != 0) {
        w16(count, static_cast<u16>(mem_r16(count) - 1));
        if (mem_r16(count) != 0) w16(flag, 5);
        s16 z = static_cast<s16>(mem_rs16(s + OBJ_SLOT_Z) - 4);
        if (z <= BOMB_FLOOR) z = BOMB_FLOOR;
        w16(s + OBJ_SLOT_Z, static_cast<u16>(z));
        project(s);
        return;
    }
    if (mem_rs16(s + OBJ_SLOT_DEPTH) < 0) {
        if (mem_r16(s + OBJ_SLOT_TYPE) == BOMB_TYPE) {
            if (mem_r16(flag) != 0) {
                zone_boss_sound(SOUND_BURST);
                w16(flag, 0);
            }
            w16(s + OBJ_SLOT_FRAME_SHOWN, 0xFFFF);
            w16(s + OBJ_SLOT_SCREEN_X, 0);
            return;
        }
        if (mem_r16(flag) != 0) w16(flag, static_cast<u16>(mem_r16(flag) - 1));
        if (mem_r16(flag) != 0) {
            project(s);
        } else {
            w16(s + OBJ_SLOT_FRAME_SHOWN, 0xFFFF);
            w16(s + OBJ_SLOT_SCREEN_X, 0);
        }
        return;
    }
    if (mem_r16(s + OBJ_SLOT_ANIM_POS) == 0) w16(s + OBJ_SLOT_ANIM_POS, 6);
    project(s);
}

// One arm per hit left around the boss, 256 apart from the ring angle.
void ring(void) {
    const u32 body = slot(SLOT_BOSS);
    const s16 hits = ws(BOSS_REC_HITS);
    u16 a = zone_boss_w(FB_RING);
    s32 i = 0;
    for (; i < hits; i++) {
        const u32 s = slot(SLOT_ARMS + static_cast<u32>(i));
        w16(s + OBJ_SLOT_X,
            static_cast<u16>(mem_r16(body + OBJ_SLOT_X) - 1 + ((sine(a) * 64) >> 16)));
        w16(s + OBJ_SLOT_Y,
            static_cast<u16>(mem_r16(body + OBJ_SLOT_Y) + 1 + ((sine(a + 512u) * 64) >> 16)));
        w16(s + OBJ_SLOT_Z, mem_r16(body + OBJ_SLOT_Z));
        w16(s + OBJ_SLOT_PARAMS, a);
        project(s);
        a = static_cast<u16>(a + RING_STEP);
        // Unlike the console, the angle wraps by its value, not by where the sine table lies:
        // with the table anywhere but its usual address the console wraps early or late and
        // reads past the table.
        if (a > 2047) a = static_cast<u16>(a - 2048);
    }
    for (; i < static_cast<s32>(ARMS); i++) {
        const u32 s = slot(SLOT_ARMS + static_cast<u32>(i));
        w16(s + OBJ_SLOT_SCREEN_X, 0);
        w16(s + OBJ_SLOT_DEPTH, 0xFFFF);
        w16(s + OBJ_SLOT_FRAME_SHOWN, 0xFFFF);
    }
    zone_boss_set(FB_RING, static_cast<u16>((zone_boss_w(FB_RING) + RING_TURN) & 0x07FE));
}

// While the boss hovers at its low height, the arms release their companions one after another.
void companions(void) {
    if (mem_rs16(slot(SLOT_BOSS) + OBJ_SLOT_Z) != LOW_Z) return;
    zone_boss_add(FB_LOW, 1);
    if (zone_boss_w(FB_LOW) >= LOW_CYCLE) {
        zone_boss_set(FB_LOW, 0);
        return;
    }
    if (zone_boss_w(FB_LOW) > LOW_LAUNCH_LAST || zone_divider(THREE_FRAME) != 0) return;
    const u32 k = zone_boss_w(FB_COMPANION) / OBJ_SLOT_SIZE;
    const u32 c = slot(SLOT_COMPANIONS + k);
    if (mem_r16(slot(SLOT_ARMS + k) + OBJ_SLOT_SCREEN_X) != 0) {
        w16(c + OBJ_SLOT_ANIM_POS, 0);
        w16(c + OBJ_SLOT_FRAME_WANTED, 32);
        w16(c + OBJ_SLOT_FRAME_SHOWN, 0xFFFF);
        for (u32 p = 2; p <= 8; p += 2) w16(c + OBJ_SLOT_PARAMS + p, 0);
        zone_boss_sound(SOUND_COMPANION);
    } else {
        remove(c);
    }
    const s16 next = static_cast<s16>(zone_boss_w(FB_COMPANION) - OBJ_SLOT_SIZE);
    zone_boss_set(FB_COMPANION, next < 0 ? COMPANION_LAST : static_cast<u16>(next));
}

void ground_frame(void) {
    const u32 x = mem_r32(zone_work(BOSS_REC_X)), y = mem_r32(zone_work(BOSS_REC_Y));
    reg_set_l(reg_cell(2), GT_extra_sprites.addr + gv_rd(GV_extra_sprites_len));
    reg_set_l(reg_cell_b(1), mem_r32(zone_level_ptr(GROUND_FRAME)));
    reg_set_w(reg_cell_b(2), 0);
    reg_set_w(reg_cell_b(14), GROUND_ATTR);
    reg_set_w(reg_cell(1), static_cast<u16>(((x - y) >> 16) + 4096));
    reg_set_w(reg_cell(0), static_cast<u16>((static_cast<s16>((x + y) >> 16) >> 1) - GROUND_LIFT));
    G_Sprites_AddObjectFrame();
    gv_wr(GV_extra_sprites_len, static_cast<u16>(reg_l(reg_cell(2)) - GT_extra_sprites.addr));
}

void draw(void) {
    const u32 body = slot(SLOT_BOSS), hatch_slot = slot(SLOT_HATCH);
    zone_boss_place_slot(SLOT_BOSS);
    project(body);

    w16(hatch_slot + OBJ_SLOT_X, static_cast<u16>(zone_boss_w(BOSS_REC_X) - 1));
    w16(hatch_slot + OBJ_SLOT_X + 2, zone_boss_w(BOSS_REC_X + 2));
    mem_w32(hatch_slot + OBJ_SLOT_Z, mem_r32(zone_work(BOSS_REC_Z)));
    w16(hatch_slot + OBJ_SLOT_Z,
        static_cast<u16>(mem_r16(hatch_slot + OBJ_SLOT_Z) - hatch_dip(ws(FB_HATCH))));
    w16(hatch_slot + OBJ_SLOT_Y, static_cast<u16>(zone_boss_w(BOSS_REC_Y) - 1));
    w16(hatch_slot + OBJ_SLOT_Y + 2, zone_boss_w(BOSS_REC_Y + 2));
    project(hatch_slot);

    draw_bomb(slot(SLOT_BOMB_A));
    draw_bomb(slot(SLOT_BOMB_A + 1));
    ring();
    companions();
    ground_frame();
    xlat_fn(ADDR_G_Frostreach_EmitDebris)();
    xlat_fn(ADDR_G_Frostreach_StreamArt)();
}

} // namespace

void G_LevelInit_Frostreach3_Boss(void) {
    for (u32 off = 0; off <= FB_LOW; off += 2) zone_boss_set(off, 0);
    zone_boss_set(BOSS_REC_X, 2052);
    zone_boss_set(BOSS_REC_Z, 576);
    zone_boss_set(BOSS_REC_Y, 2048);
    zone_boss_set(FB_TARGET_Z, static_cast<u16>(LOW_Z));
    zone_boss_set(BOSS_REC_FLASH, 0);
    zone_boss_set(BOSS_REC_STOMPED, 0);
    zone_boss_set(BOSS_REC_HITS, 8);
    zone_boss_set(BOSS_REC_DEFEAT, 0);
    gv_wr(GV_hit_effect_pattern, PLAYER_PATTERN);
    gv_wr(GV_birds_delivered, 5);
}

void G_LevelMain_Frostreach3_Boss(void) {
    reg_set_l(reg_cell_b(0), GT_player_rec.addr);
    gv_wr(GV_rest_timer, 0);
    G_Boss_CheckStomp();
    if (reg_w(reg_cell_b(13)) != 0) {
        zone_boss_set(FB_SCRIPT_OFF, STOMP_RESTART);
        zone_boss_set(FB_FRAMES, 0);
    }
    if (zone_boss_w(BOSS_REC_DEFEAT) != 0) {
        reg_set_l(reg_cell_b(11), slot(SLOT_BLAST_FIRST));
        G_Boss_DeathThroes();
        if (ws(BOSS_REC_DEFEAT) <= 0) gv_wr(GV_act_done, 1);
    } else {
        fetch();
        command();
        arena();
        facing();
        height();
        hatch();
    }
    draw();
}
