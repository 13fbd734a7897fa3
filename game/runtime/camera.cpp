// The act's camera: it follows the player's screen position with a look-ahead towards his
// facing, an eighth of the distance a frame within a speed limit, inside the act's bounds, and
// then moves the background planes with it. Signed 16-bit words throughout.
#include "game/runtime/runtime.h"

#include "game/records/program_records.h"
#include "game/runtime/port_calls.h"
#include "game/records/gvars.h"
#include "game/records/player_rec.h"
#include "host/regs.h"

namespace {

// Register cells: the camera record's address and the tracked record's.
// reg_cell_b(1): camera
// reg_cell_b(7): tracked

constexpr s32 LOOK_X_BASE = -160;
constexpr s32 LOOK_Y_BASE = -124;
constexpr s32 LOOK_Y_LAUNCHED = -156;
// The facing table's second half: the same directions a quarter turn later.
constexpr u32 LOOK_QUARTER = 512;

s16 rw(u32 a) {
    return mem_rs16(a);
}
void ww(u32 a, s32 v) {
    mem_w16(a, static_cast<u16>(v));
}
s16 wrap16(s32 v) {
    return static_cast<s16>(static_cast<u16>(v));
}

// cur moved by up to step towards target, stopping on it.
s32 ease(s32 cur, s32 target, s32 step) {
    if (cur < target) return cur + step < target ? cur + step : target;
    if (cur > target) return cur - step > target ? cur - step : target;
    return cur;
}

s32 clamp_step(s32 step, s32 limit) {
    if (step > limit) return limit;
    if (step < -limit) return -limit;
    return step;
}

} // namespace

void G_Camera_Track(void) {
    const u32 cam = reg_l(reg_cell_b(1));
    const u32 trk = reg_l(reg_cell_b(7));
    ww(cam + CAMERA_STEP_X, 0);
    ww(cam + CAMERA_STEP_Y, 0);
    const s16 prev_x = rw(cam + CAMERA_X), prev_y = rw(cam + CAMERA_Y);
    ww(cam + CAMERA_PREV_X, prev_x);
    ww(cam + CAMERA_PREV_Y, prev_y);

    if (port_rp_camera_look() == 0) {
        const u32 table = gv_rd(GV_sine_table_ptr);
        const u32 angle = static_cast<u32>(-rw(trk + PLAYER_REC_FACING) - 256) & 0x7FFu;
        const s32 b1 = mem_rs8(table + angle);
        const s32 b2 = mem_rs8(table + angle + LOOK_QUARTER);
        ww(cam + CAMERA_LOOK_X, ease(rw(cam + CAMERA_LOOK_X), (b1 >> 1) + LOOK_X_BASE, 2));
        s32 look_y = (b2 >> 2) + LOOK_Y_BASE;
        const s16 launched = rw(cam + CAMERA_LOOK_UP_COUNT);
        if (launched != 0) {
            ww(cam + CAMERA_LOOK_UP_COUNT, launched - 1);
            look_y = LOOK_Y_LAUNCHED;
        }
        ww(cam + CAMERA_LOOK_Y, ease(rw(cam + CAMERA_LOOK_Y), look_y, 1));
    }

    s16 tx, ty;
    if (rw(gt_at(GT_camera_target, 0)) != 0) {
        tx = rw(gt_at(GT_camera_target, 0));
        ty = rw(gt_at(GT_camera_target, 1));
    } else {
        tx = wrap16(rw(trk + PLAYER_REC_SCREEN_X) + rw(cam + CAMERA_LOOK_X));
        ty = wrap16(rw(trk + PLAYER_REC_SCREEN_Y) + rw(cam + CAMERA_LOOK_Y));
    }
    s32 step_x = clamp_step(wrap16(tx - prev_x) >> 3, rw(gt_at(GT_camera_limits, 0)));
    s32 step_y = clamp_step(wrap16(ty - prev_y) >> 3, rw(gt_at(GT_camera_limits, 1)));
    if (gv_rd(GV_dma_unlimited) != 0) step_x = step_y = 0;
    s16 x = wrap16(prev_x + step_x), y = wrap16(prev_y + step_y);

    const s16 min_x = rw(gt_at(GT_camera_bounds, 0)), min_y = rw(gt_at(GT_camera_bounds, 1));
    const s16 max_x = rw(gt_at(GT_camera_bounds, 2)), max_y = rw(gt_at(GT_camera_bounds, 3));
    // In x the step records the move actually made; in y it becomes 0.
    if (x < min_x) {
        x = min_x;
        step_x = min_x - prev_x;
    }
    if (y < min_y) {
        y = min_y;
        step_y = 0;
    }
    if (x > max_x) {
        x = max_x;
        step_x = max_x - prev_x;
    }
    if (y > max_y) {
        y = max_y;
        step_y = 0;
    }
    ww(cam + CAMERA_X, x);
    ww(cam + CAMERA_Y, y);
    ww(cam + CAMERA_STEP_X, step_x);
    ww(cam + CAMERA_STEP_Y, step_y);
}

void G_Planes_UpdateForCamera_Entry(void) {
    const u32 cam = reg_l(reg_cell_b(1));
    ww(cam + CAMERA_SCRATCH_X, 0);
    ww(cam + CAMERA_SCRATCH_Y, 0);
}

void G_Camera_Update(void) {
    reg_set_l(reg_cell_b(7), GT_player_rec.addr);
    reg_set_l(reg_cell_b(1), GT_camera_rec.addr);
    G_Camera_Track();
    reg_set_l(reg_cell_b(1), GT_camera_rec.addr);
    G_Planes_UpdateForCamera_Entry();
    G_Planes_UpdateForCamera();
    const s32 x = rw(GT_camera_rec.addr + CAMERA_X);
    mem_w32(GT_camera_rec.addr + CAMERA_NEG_X, static_cast<u32>(-x));
    mem_w32(GT_camera_rec.addr + CAMERA_Y_COPY,
            static_cast<u32>(static_cast<s32>(rw(GT_camera_rec.addr + CAMERA_Y))));
}
