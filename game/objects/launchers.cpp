// Ride launchers: the catch, the hand-over to the partner launcher, the launch and the wait
// for the hero to step off, with the floor cells raised around the launcher.
#include "game/runtime/runtime.h"
#include "game/runtime/port_calls.h"
#include "game/objects/objects_local.h"
#include "game/world/world.h"
#include "game/records/gvars.h"
#include "host/log.h"
#include "game/records/launcher_transfer.h"
#include "game/records/player_rec.h"
#include "game/records/xlat_addrs.h"
#include "host/regs.h"
#include "host/xlat.h"

namespace {

constexpr u32 PTR_LAUNCHER = 76; // obj_table_ptrs long 0x06089C54
static_assert(obj_table_ptr(PTR_LAUNCHER) == 0x06089C54u);

constexpr u32 L_STATE = OBJ_SLOT_PARAMS;      // 0 companion, 1 catch, 2 launch, 3 wait
constexpr u32 L_CATCH = OBJ_SLOT_PARAMS + 2;  // catch timer, 100 down
constexpr u32 L_CELL = OBJ_SLOT_PARAMS + 4;   // its height-map cell offset
constexpr u32 L_RAISE = OBJ_SLOT_PARAMS + 6;  // tile-raising counter, 8 down
constexpr u32 L_LAUNCH = OBJ_SLOT_PARAMS + 8; // launch timer, 44 down

constexpr u16 STATE_CATCH = 1, STATE_LAUNCH = 2, STATE_WAIT = 3;
constexpr s16 CATCH_FRAMES = 100;
constexpr s16 CATCH_RELEASE = 58; // the hold point is let go, the tiles rise
constexpr s16 CATCH_RESTART = 50; // the animation restarts with its sound
constexpr s16 LAUNCH_FRAMES = 44;
constexpr s16 LAUNCH_ANIM = 35;
constexpr s16 LAUNCH_FIRE = 30;
constexpr s16 LAUNCH_CAMERA = 23;
constexpr u16 RAISE_ROWS = 8;
constexpr s16 SPEED_LIMIT = 8192;
constexpr u16 PAD_NONE = 0x00FF;
constexpr u16 CELL_SINK = 0x0700; // the hero's cell word stands 7 height steps lower
constexpr u16 SOUND_CATCH = 0x82;
constexpr u16 SOUND_LAUNCH = 0xB6;

// reg_w(reg_cell(1)): G_Plane_RaiseCells' X
// reg_w(reg_cell(0)): its Y
static_assert(GT_camera_target.addr == GT_camera_target.addr &&
              GT_camera_rec.addr == GT_camera_rec.addr);

void flock_tighten(void) {
    const u8 r = gv_rd(GV_flock_radius);
    gv_wr(GV_flock_radius, r > 2 ? static_cast<u8>(r - 2) : u8{0});
}
// The hero inside the launcher's window: X half-open; Y half-open, or with its upper bound
// inside when y_inclusive.
bool in_window(u32 s, bool y_inclusive) {
    const s32 x = mem_rs16(s + OBJ_SLOT_X), y = mem_rs16(s + OBJ_SLOT_Y);
    const s32 px = plr_rs16(PLAYER_REC_X), py = plr_rs16(PLAYER_REC_Y);
    const bool rp = port_rp_on() != 0;
    const s32 x0 = rp ? x - 5 : x + 3, x1 = rp ? x + 35 : x + 27;
    const s32 y0 = rp ? y - 15 : y - 7, y1 = rp ? y + 25 : y + 17;
    if (px < x0 || px >= x1 || py < y0) return false;
    return y_inclusive ? py <= y1 : py < y1;
}
// The hero's cell word lowered under him.
u16 sunk_cell_word(s32 offset) {
    return static_cast<u16>(obj_height_word(offset) - CELL_SINK);
}
void entry(u32 sparkle_cell) {
    const u32 s = obj_current();
    if (mem_r16(s + L_STATE) == 0) {
        mem_w16(s + OBJ_SLOT_FRAME_SHOWN, mem_r16(s - OBJ_SLOT_SIZE + OBJ_SLOT_FRAME_SHOWN));
        return;
    }
    reg_set_l(reg_cell(2), mem_r32(sparkle_cell));
    G_Obj_RideLauncher_Core();
}
// A slot-table offset of a transfer record that names a word inside the slots.
bool slot_word_offset(u32 offset) {
    return offset <= OBJ_SLOT_SIZE * OBJ_SLOT_COUNT - 2;
}

} // namespace

void G_Obj_RideLauncher(void) {
    entry(gt_at(GT_launcher_sparkle_ptrs, 0));
}
void G_Obj_RideLauncher2(void) {
    entry(gt_at(GT_launcher_sparkle_ptrs, 1));
}
void G_Obj_RideLauncher3(void) {
    entry(gt_at(GT_launcher_sparkle_ptrs, 2));
}
void G_Obj_RideLauncher4(void) {
    entry(gt_at(GT_launcher_sparkle_ptrs, 3));
}

void G_Obj_RideLauncher_Core(void) {
    // The animation step uses the cell: the sparkle table waits on the game stack.
    reg_push32(reg_l(reg_cell(2)));
    obj_step_anim_on_tick(obj_table_ptr(PTR_LAUNCHER));
    const u32 s = obj_current();
    // The byte offset of the launcher's cell in the 128 x 128-word height map.
    const u32 x = mem_r16(s + OBJ_SLOT_X);
    const u32 row = static_cast<u32>(mem_rs16(s + OBJ_SLOT_Y) >> 5) << 8;
    const u16 cell = static_cast<u16>(((x >> 4) & 0x0FFE) + (row & 0xFFFF));
    mem_w16(s + L_CELL, cell);
    const u16 d = static_cast<u16>(plr_r16(PLAYER_REC_CELL) - cell);
    if (d == 0 || d == 2 || d == 256 || d == 258) plr_w16(PLAYER_REC_SHADOW_IN_GROUP, 1);
    const u16 state = mem_r16(s + L_STATE);
    u32 routine = 0;
    if (state == STATE_CATCH) routine = ADDR_G_RideLauncher_Catch;
    if (state == STATE_LAUNCH) routine = ADDR_G_RideLauncher_Launch;
    if (state == STATE_WAIT) routine = ADDR_G_RideLauncher_WaitExit;
    if (routine != 0) xlat_call<void>(routine);
    reg_set_l(reg_cell(2), reg_pop32());
    if (routine != 0) G_Obj_DrawSparkle();
    G_Obj_UploadFrameArt();
}

void G_RideLauncher_Catch(void) {
    const u32 s = obj_current();
    s16 t = mem_rs16(s + L_CATCH);
    if (t == 0) {
        const bool ready = plr_r16(PLAYER_REC_GROUND) != 0 && plr_r16(PLAYER_REC_BUSY) == 0 &&
                           (port_rp_on() != 0 || plr_rs16(PLAYER_REC_SPEED) <= SPEED_LIMIT) &&
                           plr_r16(PLAYER_REC_SKID) == 0 && in_window(s, false);
        if (!ready) {
            G_RideLauncher_RaiseTiles();
            return;
        }
        t = CATCH_FRAMES;
        plr_w16(PLAYER_REC_FACING_TARGET, 0xF900);
        plr_w16(PLAYER_REC_WALK_X, static_cast<u16>(mem_r16(s + OBJ_SLOT_X) + 15));
        plr_w16(PLAYER_REC_WALK_Y, static_cast<u16>(mem_r16(s + OBJ_SLOT_Y) + 5));
        plr_w16(PLAYER_REC_WALK_Z, mem_r16(s + OBJ_SLOT_Z));
        plr_w16(PLAYER_REC_SLIPPERY, 0);
    }
    t = static_cast<s16>(t - 1);
    mem_w16(s + L_CATCH, static_cast<u16>(t));
    if (t != 0) {
        obj_force_input(2, PAD_NONE);
        if (t <= CATCH_RELEASE) {
            if (t == CATCH_RELEASE) {
                mem_w16(s + L_RAISE, RAISE_ROWS);
                plr_w16(PLAYER_REC_WALK_X, 0);
            }
            // The camera stays where it is.
            mem_w32(GT_camera_target.addr, mem_r32(GT_camera_rec.addr));
            plr_w16(PLAYER_REC_PRIORITY_OVERRIDE, 0x8000);
            if (t == CATCH_RESTART) {
                mem_w16(s + OBJ_SLOT_ANIM_POS, 0);
                plr_w16(PLAYER_REC_CELL_OVERRIDE, sunk_cell_word(plr_rs16(PLAYER_REC_CELL)));
                obj_sound(SOUND_CATCH);
            } else {
                flock_tighten();
            }
        }
    }
    G_RideLauncher_RaiseTiles();
}

void G_RideLauncher_Launch(void) {
    const u32 s = obj_current();
    s16 t = mem_rs16(s + L_LAUNCH);
    if (t == 0 || t > 22) {
        plr_w16(PLAYER_REC_PRIORITY_OVERRIDE, 0x8000);
        flock_tighten();
    }
    if (t == 0) {
        // Waits for the camera to come to rest on the partner.
        const u32 c = GT_camera_rec.addr;
        if (mem_r16(c) != mem_r16(c + 4) || mem_r16(c + 2) != mem_r16(c + 6)) {
            G_RideLauncher_RaiseTiles();
            return;
        }
        t = LAUNCH_FRAMES;
        mem_w16(s + L_RAISE, RAISE_ROWS);
    }
    t = static_cast<s16>(t - 1);
    mem_w16(s + L_LAUNCH, static_cast<u16>(t));
    if (t == 0) {
        mem_w16(s + L_STATE, STATE_WAIT);
    } else {
        if (t == LAUNCH_ANIM) mem_w16(s + OBJ_SLOT_ANIM_POS, 0);
        if (t == LAUNCH_FIRE) {
            plr_w16(PLAYER_REC_VISIBILITY, 0);
            plr_w32(PLAYER_REC_VZ, 0xFFF60000u);
            plr_w16(PLAYER_REC_GROUND, 0);
            plr_w16(PLAYER_REC_JUMP_HELD, 0);
            plr_w16(PLAYER_REC_AIR_READY, 0);
            plr_w16(PLAYER_REC_ANIM, 1);
            plr_w16(PLAYER_REC_ACTION, 1);
            plr_w16(PLAYER_REC_FACING, 0x0700);
            plr_w16(PLAYER_REC_FACING_TARGET, 0x0700);
            obj_sound(SOUND_LAUNCH);
        }
        if (t == LAUNCH_CAMERA) {
            mem_w16(gt_at(GT_camera_limits, 0), 8);
            mem_w16(gt_at(GT_camera_limits, 1), 8);
            mem_w16(GT_camera_target.addr, 0); // the camera follows the hero again
            plr_w16(PLAYER_REC_CELL_OVERRIDE, 0);
        }
    }
    G_RideLauncher_RaiseTiles();
}

void G_RideLauncher_WaitExit(void) {
    const u32 s = obj_current();
    if (!in_window(s, true)) mem_w16(s + L_STATE, STATE_CATCH);
}

void G_RideLauncher_RaiseTiles(void) {
    const u32 s = obj_current();
    const u16 n = mem_r16(s + L_RAISE);
    if (n == 0) return;
    mem_w16(s + L_RAISE, static_cast<u16>(n - 1));
    const s16 sy = mem_rs16(s + OBJ_SLOT_SCREEN_Y);
    reg_set_w(reg_cell(1), static_cast<u16>(mem_r16(GT_camera_rec.addr) +
                                            mem_r16(s + OBJ_SLOT_SCREEN_X) + 0x7F6C));
    reg_set_w(reg_cell(0), static_cast<u16>(mem_r16(GT_camera_rec.addr + 2) + (sy < 0 ? -sy : sy) +
                                            8 * n - 112));
    G_Plane_RaiseCells();
}

void G_RideLauncher_TransferToPartner(void) {
    const u32 r = reg_l(reg_cell_b(11));
    const u32 a_off = mem_r32(r + LAUNCHER_TRANSFER_TRIGGER);
    const u32 b_off = mem_r32(r + LAUNCHER_TRANSFER_PARTNER);
    // Unlike the console, a record whose words lie outside the slot table is refused: its
    // writes would land in whatever follows the slots.
    if (!slot_word_offset(a_off) || !slot_word_offset(b_off)) {
        v3d_warn_once("launcher-transfer-range",
                      "launchers: a hand-over record names a word outside the object slots "
                      "(offsets 0x%X, 0x%X); the hand-over is skipped",
                      a_off, b_off);
        return;
    }
    const u32 a = obj_slot_addr(0) + a_off, b = obj_slot_addr(0) + b_off;
    reg_set_l(reg_cell_b(1), a);
    reg_set_l(reg_cell_b(10), b);
    if (mem_r16(a) == 1) {
        // The catching launcher's last frame: the hero and the camera go to the partner.
        plr_w32(PLAYER_REC_X, mem_r32(r + LAUNCHER_TRANSFER_X));
        plr_w32(PLAYER_REC_Z, mem_r32(r + LAUNCHER_TRANSFER_Z));
        plr_w32(PLAYER_REC_Y, mem_r32(r + LAUNCHER_TRANSFER_Y));
        plr_w16(PLAYER_REC_SCREEN_X, mem_r16(r + LAUNCHER_TRANSFER_SCREEN_X));
        plr_w16(PLAYER_REC_SCREEN_Y, mem_r16(r + LAUNCHER_TRANSFER_SCREEN_Y));
        plr_w16(PLAYER_REC_DEPTH_KEY, mem_r16(r + LAUNCHER_TRANSFER_DEPTH));
        const s16 cell = mem_rs16(r + LAUNCHER_TRANSFER_CELL);
        plr_w16(PLAYER_REC_CELL, static_cast<u16>(cell));
        plr_w16(PLAYER_REC_CELL_OVERRIDE, sunk_cell_word(cell));
        mem_w16(b, STATE_LAUNCH);
        mem_w16(GT_camera_target.addr, mem_r16(r + LAUNCHER_TRANSFER_TARGET_X));
        mem_w16(GT_camera_target.addr + 2, mem_r16(r + LAUNCHER_TRANSFER_TARGET_Y));
        plr_w16(PLAYER_REC_VISIBILITY, 1);
        mem_w16(gt_at(GT_camera_limits, 0), mem_r16(r + LAUNCHER_TRANSFER_LIMIT_X));
        mem_w16(gt_at(GT_camera_limits, 1), mem_r16(r + LAUNCHER_TRANSFER_LIMIT_Y));
    }
    if (mem_r16(b) == STATE_LAUNCH) obj_force_input(2, PAD_NONE);
}
