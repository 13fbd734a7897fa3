// The extended edition's rule hooks: the hero's handling and movement values, combat, the
// camera's look, ring lives, lives, medals and the special stage's prize.
#include "port/port.h"
#include "port/port_local.h"

#include "game/records/program_records.h"
#include "game/records/gvars.h"
#include "host/hub.h"
#include "host/mem.h"
#include "host/options.h"
#include "game/records/obj_slot.h"
#include "game/records/player_rec.h"
#include "host/regs.h"

#include <cstdlib>

namespace {

// Register cells the game passes records in.
// reg_cell_b(0): the current object (a medal being taken)
// reg_cell_b(1): the camera record
// reg_cell_b(7): the player record the camera follows
// reg_cell_b(11): the object being placed

// The hand-over longs the special stage reads: its zone, and 1 to play for a life.
constexpr u32 HANDOFF_ZONE = HUB_ARG1;
constexpr u32 HANDOFF_FOR_LIFE = HUB_ARG2;
constexpr u32 BOSS_STATE = GT_level_work.addr + 0x20; // boss_state in the act scripts' area

constexpr u32 SOUND_B = GT_sound_request.addr + 2;
constexpr u16 SOUND_ROLL = 60;
constexpr u16 SOUND_SHOES_HIT = 162;
constexpr u16 SOUND_BIRDS_SCATTER = 70;
constexpr u16 SOUND_HURT = 53;
constexpr u16 SOUND_MEDALS_DONE = 172;

constexpr s16 LOOK_NONE = 9999;
constexpr int MEDAL_SLOTS = 6;
constexpr s32 MEDAL_TAKEN = -1;
constexpr u16 CODE_MEDAL = 68;
constexpr int STOMP_WINDOW = 32;
constexpr int STOMP_WINDOW_AIR = 40;
constexpr int HURT_RECOVER_FRAMES = 120;
constexpr int RING_LIFE_STEP = 0x20; // BCD 20 above the count that gave the life

// The movement values, 16.16 longs as the game keeps them in player_rec, by index: the
// normal, fast and state sets (acceleration, grip, drag, top speed; the state set's top speed
// first); 12..15 the moving surfaces' set, in the console's table only.
enum {
    T_SET_TOP,
    T_ACCEL,
    T_GRIP,
    T_DRAG,
    T_TOP,
    T_FAST_ACCEL,
    T_FAST_GRIP,
    T_FAST_DRAG,
    T_FAST_TOP,
    T_SET_ACCEL,
    T_SET_GRIP,
    T_SET_DRAG,
    T_COUNT = 16
};
constexpr s32 s_consts_rp[T_COUNT] = {0x5000, 0x6C0, 0x600, 0x260, 0x5000, 0x340, 0x380, 0x200,
                                      0x6800, 0x500, 0x400, 0x300, 0,      0,     0,     0};
constexpr s32 s_consts_retail[T_COUNT] = {0x5000, 0x480, 0x380, 0x260, 0x5000, 0x480, 0x380, 0x260,
                                          0x5000, 0x300, 0x200, 0x160, 4096,   3840,  3840,  8192};
// Moving surfaces' set, the console table's last four: acceleration, drag, grip, top speed.
constexpr int T_SURFACE = 12;

// The hero's animation tables in the port heap: the game's, with animation 20 added.
constexpr u32 ANIM_HEADS_SIZE = 128, ANIM_HEADS_KEPT = 120;
constexpr u32 ANIM_SCRIPT_SIZE = 864, ANIM_SCRIPT_KEPT = 800;
constexpr u32 ANIM_DIRS_SIZE = 480, ANIM_DIRS_KEPT = 440;
constexpr u16 s_anim_head[3] = {5, ANIM_DIRS_KEPT, ANIM_SCRIPT_KEPT};
constexpr u16 s_anim_script[20] = {292, 15, 293, 15, 294, 15, 295, 15, 296,    15,
                                   297, 15, 298, 15, 299, 15, 278, 5,  0xFFFF, 4};
constexpr u16 s_anim_dirs[11] = {0x8100, 0x0125, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Reset at every player set-up.
struct rule_state {
    s16 speed_count;   // high-speed counter 0..60
    s16 wall_hit;      // set by a wall slide, used by the next movement values
    s16 roll_sound;    // frames before another roll sound
    s16 stomp_win;     // the last stomp window
    s16 hurt_absorbed; // a hit was taken by the speed shoes
    s16 ring_life;     // BCD ring count above which the next ring life may come
    s16 cam_x, cam_y;  // the boss camera's look targets, LOOK_NONE for none
};
rule_state s_rules;

// The act's medals: kept over the hero's lives, cleared by the act start.
s32 s_medal_slot[MEDAL_SLOTS];
s16 s_medals_left;
s32 s_medal_cursor;

// Lives for the process (until the port heap is reset): the animation copies.
u32 s_anim_heads, s_anim_script_copy, s_anim_dirs_copy;

u16 pw(u32 off) {
    return mem_r16(GT_player_rec.addr + off);
}
s16 ps(u32 off) {
    return mem_rs16(GT_player_rec.addr + off);
}
void pset(u32 off, s32 v) {
    mem_w16(GT_player_rec.addr + off, static_cast<u16>(v));
}
void pset32(u32 off, s32 v) {
    mem_w32(GT_player_rec.addr + off, static_cast<u32>(v));
}
// Both sound request words in one store.
void sound_both(u16 n) {
    mem_w32(GT_sound_request.addr, static_cast<u32>(n) << 16 | n);
}
s32 clamp(s32 v, s32 lo, s32 hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

void write_words(u32 a, const u16 *w, u32 n) {
    for (u32 i = 0; i < n; i++) mem_w16(a + 2 * i, w[i]);
}

// Allocates the copies when the heap does not hold them (first use, or a reset heap).
void anim_alloc(void) {
    if (s_anim_heads != 0 && s_anim_dirs_copy < mem_port_heap_next()) return;
    s_anim_heads = mem_port_alloc(ANIM_HEADS_SIZE);
    s_anim_script_copy = mem_port_alloc(ANIM_SCRIPT_SIZE);
    s_anim_dirs_copy = mem_port_alloc(ANIM_DIRS_SIZE);
}

// Aims the game's three table cells at copies holding animation 20, once: a second set-up finds
// the header cell already on the copy and copies nothing.
void anim_copies(void) {
    anim_alloc();
    if (gv_rd(GV_player_anim_heads) == s_anim_heads) return;
    mem_copy(s_anim_heads, gv_rd(GV_player_anim_heads), ANIM_HEADS_KEPT);
    mem_copy(s_anim_script_copy, gv_rd(GV_player_anim_script), ANIM_SCRIPT_KEPT);
    mem_copy(s_anim_dirs_copy, gv_rd(GV_player_anim_dirs), ANIM_DIRS_KEPT);
    write_words(s_anim_heads + ANIM_HEADS_KEPT, s_anim_head, 3);
    write_words(s_anim_script_copy + ANIM_SCRIPT_KEPT, s_anim_script, 20);
    write_words(s_anim_dirs_copy + ANIM_DIRS_KEPT, s_anim_dirs, 11);
    memw_note_range(s_anim_heads, ANIM_HEADS_SIZE);
    memw_note_range(s_anim_script_copy, ANIM_SCRIPT_SIZE);
    memw_note_range(s_anim_dirs_copy, ANIM_DIRS_SIZE);
    gv_wr(GV_player_anim_heads, s_anim_heads);
    gv_wr(GV_player_anim_script, s_anim_script_copy);
    gv_wr(GV_player_anim_dirs, s_anim_dirs_copy);
}

// The option "rings" as a decimal 1..999, else 0.
int rings_option(const char *text) {
    if (!text || !*text) return 0;
    char *end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (*end != 0 || n < 1 || n > 999) return 0;
    return static_cast<int>(n);
}

void set_moves(s32 accel, s32 grip, s32 drag, s32 top) {
    pset32(PLAYER_REC_ACCEL, accel);
    pset32(PLAYER_REC_GRIP, grip);
    pset32(PLAYER_REC_DRAG, drag);
    pset32(PLAYER_REC_TOP_SPEED, top);
}

} // namespace

void rp_player_init(void) {
    const int rings = rings_option(platform_arg("rings"));
    s_rules = rule_state{};
    s_rules.stomp_win = STOMP_WINDOW;
    s_rules.cam_x = s_rules.cam_y = LOOK_NONE;
    rp_super_reset();
    rp_locator_reset();
    rp_hud_reset();
    if (rp_on()) anim_copies();
    if (rings) {
        gv_wr(GV_ring_count, static_cast<s16>(rings));
        gv_wr(GV_ring_count_bcd,
              static_cast<u16>((rings / 100) << 8 | (rings / 10 % 10) << 4 | rings % 10));
    }
}

void rp_pre_player(void) {
    if (s_rules.roll_sound > 0) s_rules.roll_sound--;
    const s16 speed = ps(PLAYER_REC_SPEED);
    s16 &n = s_rules.speed_count;
    if (speed > 16384) {
        if (n < 60) n++;
    } else if (speed > 8192) {
        if (n <= 0) n = 1;
    } else if (n > 0) {
        n--;
    }
    if (s_rules.wall_hit) n = 0;
}

// Slow: one of 16 directions and a faster turn; fast: the normal turn.
int rp_turn_rate(void) {
    if (!rp_on() || ps(PLAYER_REC_SPEED) > 4096) return 64;
    pset(PLAYER_REC_FACING, pw(PLAYER_REC_FACING) & 0x0780);
    return 128;
}

void rp_roll(void) {
    if (!rp_on() || pw(PLAYER_REC_ACTION) == 2 || s_rules.roll_sound > 0) return;
    if (ps(PLAYER_REC_SPEED) >= 4096) {
        mem_w16(GT_sound_request.addr, SOUND_ROLL);
        s_rules.roll_sound = 30;
    }
}

int rp_move_constants(void) {
    if (!rp_on()) return 0;
    const s32 *t = gv_rd(GV_forced_input_frames) != 0 ? s_consts_retail : s_consts_rp;
    enum { CAPS, SURFACE, SLIPPERY } next = CAPS;
    if (pw(PLAYER_REC_SLIPPERY) != 0) {
        set_moves(512, 128, 128, 20480);
    } else if (pw(PLAYER_REC_FROZEN) != 0) {
        next = SLIPPERY;
    } else {
        bool ground_set = true;
        if (pw(PLAYER_REC_ACTION) == 2) {
            pset32(PLAYER_REC_GRIP, 512);
            pset32(PLAYER_REC_ACCEL, 0);
            pset32(PLAYER_REC_DRAG, 16);
            if (ps(PLAYER_REC_SPEED) > 4095) {
                next = SURFACE;
                ground_set = false;
            } else {
                pset(PLAYER_REC_ACTION, 0);
            }
        } else if (pw(PLAYER_REC_FLOAT_HEIGHT) != 0 || pw(PLAYER_REC_ACTION) == 1) {
            set_moves(t[T_SET_ACCEL], t[T_SET_GRIP], t[T_SET_DRAG], t[T_SET_TOP]);
            ground_set = false;
        }
        if (ground_set) {
            if (gv_rd(GV_low_traction) != 0)
                next = SLIPPERY;
            else if (s_rules.speed_count > 0 || pw(PLAYER_REC_NO_STEER) != 0)
                set_moves(t[T_FAST_ACCEL], t[T_FAST_GRIP], t[T_FAST_DRAG], t[T_FAST_TOP]);
            else
                set_moves(t[T_ACCEL], t[T_GRIP], t[T_DRAG], t[T_TOP]);
        }
    }
    const bool shoes = pw(PLAYER_REC_SHOES) != 0;
    if (next == SLIPPERY) {
        if (s_rules.wall_hit) {
            set_moves(576, 512, 512, 12288);
            s_rules.wall_hit = 0;
        } else {
            set_moves(256, 32, 32, shoes ? 32768 : 20480);
        }
    } else if (next == CAPS) {
        if (s_rules.wall_hit) {
            pset32(PLAYER_REC_TOP_SPEED, 12288);
            s_rules.wall_hit = 0;
        } else if (shoes) {
            pset32(PLAYER_REC_TOP_SPEED, 32768);
        }
    }
    if (pw(PLAYER_REC_SURFACE) != 0) {
        const s32 *c = s_consts_retail + T_SURFACE;
        pset32(PLAYER_REC_ACCEL, c[0]);
        pset32(PLAYER_REC_DRAG, c[1]);
        pset32(PLAYER_REC_GRIP, c[2]);
        pset32(PLAYER_REC_TOP_SPEED, c[3]);
    }
    return 1;
}

int rp_shoes_slope(void) {
    return rp_on() && pw(PLAYER_REC_SHOES) != 0;
}

int rp_wall_slide(void) {
    if (!rp_on()) return 0;
    s_rules.wall_hit = 1;
    return 1;
}

int rp_box_step(void) {
    return rp_on() ? 2 : 0;
}

int rp_box_owner(int v) {
    return rp_on() ? v | 1 : v;
}

// Bit 0 of (v + 70) >> 8 for a 16-bit v is bit 8 of the 16-bit sum v + 0xCE46: the same test.
int rp_box_no_crush(int v) {
    const u32 w = static_cast<u16>(v);
    if (!rp_on() || w == 0) return 0;
    return static_cast<int>(((w + 70) >> 8) & 1);
}

int rp_stomp_window(void) {
    int w = STOMP_WINDOW;
    if (rp_on() && pw(PLAYER_REC_ACTION) != 0 && mem_rs32(GT_player_rec.addr + PLAYER_REC_VZ) > 0)
        w = STOMP_WINDOW_AIR;
    s_rules.stomp_win = static_cast<s16>(w);
    return w;
}

int rp_win(void) {
    return s_rules.stomp_win;
}

void rp_stomp_bounce(void) {
    if (!rp_on()) return;
    pset32(PLAYER_REC_LAUNCH_VZ, static_cast<s32>(0xFFFB0000u));
    pset(PLAYER_REC_ACTION, 1);
    pset(PLAYER_REC_AIR_READY, 1);
}

int rp_shoes_hit(void) {
    if (!rp_on() || pw(PLAYER_REC_SHOES) == 0) return 0;
    sound_both(SOUND_SHOES_HIT);
    s_rules.hurt_absorbed = 1;
    return 1;
}

int rp_hurt_recover(void) {
    if (rp_on() && s_rules.hurt_absorbed) {
        s_rules.hurt_absorbed = 0;
        return 0;
    }
    return HURT_RECOVER_FRAMES;
}

void rp_shoes_hazard(void) {
    if (rp_on() && pw(PLAYER_REC_SHOES) != 0) pset(PLAYER_REC_SHOES, 2);
}

int rp_twibbo_hit(void) {
    if (!rp_on()) return 0;
    sound_both(SOUND_BIRDS_SCATTER);
    return 1;
}

void rp_hurt_sound(void) {
    if (rp_on()) mem_w16(SOUND_B, SOUND_HURT);
}

// The look ahead: a fixed share of the facing's sine and cosine, less when slow, none while
// the input is forced or the hero follows a path; both words ease a 32nd of the way a frame.
int rp_camera_look(void) {
    if (!rp_on()) return 0;
    const u32 cam = reg_l(reg_cell_b(1));
    const u32 trk = reg_l(reg_cell_b(7));
    const u32 table = gv_rd(GV_sine_table_ptr);
    const u32 angle = static_cast<u32>(-256 - mem_rs16(trk + PLAYER_REC_FACING)) & 0x7FFu;
    s32 gx = mem_rs8(table + angle);
    s32 gy = mem_rs8(table + angle + 512);
    if (gv_rd(GV_forced_input_frames) != 0 || mem_r16(trk + PLAYER_REC_PATH) != 0) {
        gx >>= 8;
        gy >>= 8;
    }
    const bool slow = mem_rs16(trk + PLAYER_REC_SPEED) < 16384;
    s32 tx = gx + (gx >> 1);
    s32 ty = (gy >> 2) + (gy >> 1);
    if (slow) {
        tx >>= 1;
        ty >>= 1;
    }
    if (s_rules.cam_x != LOOK_NONE) tx = s_rules.cam_x;
    if (s_rules.cam_y != LOOK_NONE) ty = s_rules.cam_y;
    const s32 vx = mem_rs16(cam + CAMERA_LOOK_X);
    mem_w16(cam + CAMERA_LOOK_X, static_cast<u16>(vx - ((vx - tx + 160) >> 5)));
    s32 target = ty - 124;
    const s16 up = mem_rs16(cam + CAMERA_LOOK_UP_COUNT);
    if (up != 0) {
        mem_w16(cam + CAMERA_LOOK_UP_COUNT, static_cast<u16>(up - 1));
        target = -156;
    }
    const s32 vy = mem_rs16(cam + CAMERA_LOOK_Y);
    mem_w16(cam + CAMERA_LOOK_Y, static_cast<u16>(vy - ((vy - target) >> 5)));
    return 1;
}

// The camera looks towards the boss: slot 7 in the final stage, else slot 0.
void rp_boss_camera(int flag) {
    if (!rp_on()) return;
    const s16 state = mem_rs16(BOSS_STATE);
    if (flag != 0 && (state == 4 || state == 5)) {
        s_rules.cam_x = s_rules.cam_y = LOOK_NONE;
        return;
    }
    const u32 boss = gt_at(GT_obj_slot, gv_rd(GV_progress_step) == 22 ? 7 : 0);
    const s32 bx = mem_rs16(boss + OBJ_SLOT_SCREEN_X);
    const s32 by = mem_rs16(boss + OBJ_SLOT_SCREEN_Y);
    s_rules.cam_x = static_cast<s16>(clamp(bx - 32 - ps(PLAYER_REC_SCREEN_X), -100, 100));
    s_rules.cam_y = static_cast<s16>(clamp(by - ps(PLAYER_REC_SCREEN_Y), -50, 50));
}

// Once per life for each of 100 and 200 rings: the next life needs 20 more than the last.
int rp_ring_life(int rings_bcd) {
    if (!rp_on()) return 1;
    if (s_rules.ring_life >= rings_bcd) return 0;
    s_rules.ring_life = static_cast<s16>(rings_bcd + RING_LIFE_STEP);
    return 1;
}

int rp_lives_max(void) {
    return rp_on() ? 99 : 9;
}

void rp_extra_life(void) {
    if (rp_on()) rp_score_add(50);
}

void rp_medal_scan(void) {
    s_medal_cursor = 0;
    s_medals_left = 0;
}

int rp_medal_init(void) {
    const u32 obj = reg_l(reg_cell_b(11));
    if (mem_r16(obj + OBJ_SLOT_TYPE) != CODE_MEDAL || s_medal_cursor >= MEDAL_SLOTS) return 0;
    const int k = s_medal_cursor++;
    if (s_medal_slot[k] != MEDAL_TAKEN) {
        s_medal_slot[k] = static_cast<s32>(obj);
        s_medals_left++;
        return 0;
    }
    // Taken before this restart of the act: its slot stays empty.
    mem_w32(obj + OBJ_SLOT_X, 0);
    return 1;
}

int rp_medal(void) {
    if (!rp_on()) return 0;
    const u32 obj = reg_l(reg_cell_b(0));
    rp_score_add(10);
    int kept = 0;
    for (s32 &slot : s_medal_slot) {
        if (slot != static_cast<s32>(obj)) continue;
        slot = MEDAL_TAKEN;
        kept = 1;
    }
    // Unlike the console, a medal the act start did not keep (a seventh) counts for its
    // points only: it takes nothing from the kept medals still to be found.
    if (!kept) return 1;
    const s16 was = s_medals_left--;
    if (was == 1) {
        sound_both(SOUND_MEDALS_DONE);
        rp_medals_done(static_cast<s16>(gv_rd(GV_progress_step)) - 1);
    }
    return 1;
}

// A fresh act forgets the medals taken; the re-entry after a special stage keeps them.
void rp_act_start(int restored) {
    if (restored == 1 && gv_rd(GV_special_return) != 0) return;
    for (s32 &slot : s_medal_slot) slot = 0;
}

void rp_special_stage(void) {
    if (!rp_on()) return;
    const int z = (static_cast<s16>(gv_rd(GV_progress_step)) - 1) / 3;
    if (z < 0 || z >= RP_ZONES) return;
    mem_w32(HANDOFF_ZONE, static_cast<u32>(z));
    mem_w32(HANDOFF_FOR_LIFE, rp_zone_emerald(&g_rp, z) ? 1u : 0u);
}

void rp_ss_emerald(void) {
    if (!rp_on()) return;
    const int z = (static_cast<s16>(gv_rd(GV_progress_step)) - 1) / 3;
    if (z < 0 || z >= RP_ZONES) return;
    g_rp.zones[rp_gem_byte(z)] = 1;
}

void rp_look_targets_for_test(int *x, int *y) {
    *x = s_rules.cam_x;
    *y = s_rules.cam_y;
}

void rp_rules_reset_for_test(void) {
    s_anim_heads = s_anim_script_copy = s_anim_dirs_copy = 0;
    for (s32 &slot : s_medal_slot) slot = 0;
    s_medals_left = 0;
    s_medal_cursor = 0;
}
