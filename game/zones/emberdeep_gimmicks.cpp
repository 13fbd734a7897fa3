// Zone 5's gimmicks of acts 1 and 2: the pipe warp that carries the hero to another place, the
// vents near him that throw sprite objects, the lava fountain's arch of blobs near the camera,
// and the fireball volleys of the trigger zones. Each takes its list and records - 1 in the
// register cells the act scripts set.
#include "game/zones/emberdeep_local.h"
#include "game/zones/zones.h"
#include "game/records/obj_slot.h"
#include "game/records/player_rec.h"
#include "game/objects/sprobj.h"

namespace {

// reg_w(reg_cell_b(13)): records - 1; a projection run's count
// reg_w(reg_cell_b(18)): hero cell
// reg_cell(2): vents, fountains, volleys
// reg_w(reg_cell(0)): spawn x; reg_w(reg_cell_b(14)): spawn z; reg_w(reg_cell_b(2)): spawn y

constexpr u16 PAD_NONE = 0x00FF;
// The speed test is signed, so a negative speed passes whatever its size.
constexpr u16 PIPE_SPEED_MAX = 0x2000;
constexpr u16 PIPE_TURN = 0xF900;
// Values of the pipe timer after its increment: 1 to 29 leave him to the walk, 30 takes him off
// the ground, 200 throws him and 208 ends the warp. PIPE_WAIT is one short of PIPE_THROWN, so
// storing it makes the next call the throw step.
constexpr u16 PIPE_RELEASE = 30, PIPE_WAIT = 199, PIPE_THROWN = 200, PIPE_END = 208;
constexpr u16 PIPE_LIFT = 0x0700;
constexpr u32 PIPE_SETTLE = 0xFFFFC000u;   // -0.25
constexpr u32 PIPE_THROW = 0xFFFE0000u;    // -2.0
constexpr u32 PIPE_THROW_UP = 0xFFF78000u; // -8.5
constexpr u16 PIPE_THROW_FACING = 0x0300;
constexpr u16 PIPE_IN_FRONT = 0x8000;
constexpr u16 SOUND_PIPE_IN = 0x82, SOUND_PIPE_OUT = 0xB6, SOUND_FIREBALL = 0x7F;
constexpr u16 CAMERA_STEP = 8;

constexpr u16 VENT_REACH = 192, VENT_BOX = 384;
constexpr u16 VOLLEY_LAST = 150;
constexpr u16 FLIP_BITS = 0x8800;
constexpr u16 BLOB_STEP_X = 17;
// A quarter turn as a byte offset, one turn being 0x0800 bytes. The phase reaches 0x07FE, so the
// sine table must run on for another 0x0200 bytes past a full turn.
constexpr u32 COSINE = 0x0200;

void sound(u16 id) {
    mem_w16(gt_at(GT_sound_request, 0), id);
}
// The cell holds the count less one: 0 means one record, and an empty list cannot be expressed.
u32 records(void) {
    return static_cast<u32>(reg_w(reg_cell_b(13))) + 1;
}
bool fire_shield(void) {
    return (gv_rd(GV_shield) & 0x7FFF) == ED_FIRE_SHIELD;
}
// (v - from) as an unsigned 16-bit value at most span: the gimmicks' rectangle test.
bool within(u16 v, u16 from, u16 span) {
    // A value below the start wraps to a large one, so a single compare tests both ends, and both
    // are inside. With from 100 and span 50, 150 gives 50 and passes, while 99 gives 65535 and
    // fails; without the cast it would be -1 and pass.
    return static_cast<u16>(v - from) <= span;
}
void camera_limits(u16 x, u16 y) {
    mem_w16(gt_at(GT_camera_limits, 0), x);
    mem_w16(gt_at(GT_camera_limits, 1), y);
}

// A pipe mouth under a standing hero who is not busy, slow and not skidding: he is walked to
// its centre and turned; the block of the pipe becomes the warp's destination. 1 when started.
bool pipe_start(void) {
    if (zone_p16(PLAYER_REC_GROUND) == 0 || zone_p16(PLAYER_REC_BUSY) != 0 ||
        zone_ps16(PLAYER_REC_SPEED) > static_cast<s16>(PIPE_SPEED_MAX) ||
        zone_p16(PLAYER_REC_SKID) != 0)
        return false;
    const u16 e = reg_w(reg_cell_b(18));
    const u32 list = reg_l(reg_cell_b(11));
    const u32 n = records();
    for (u32 i = 0; i < n; i++) {
        const u32 r = list + i * PIPE_SIZE;
        if (mem_r16(r + PIPE_ENTRANCE) != e) continue;
        // The cell is a byte offset: the low byte is twice the column, the high byte the row, and
        // each cell is 32 units wide. Cell 0x1E0A is column 5, row 30, so the centre is X 5 * 32 +
        // 16 = 176 and Y 30 * 32 + 16 = 976.
        zone_pw16(PLAYER_REC_WALK_X, static_cast<u16>((e & 0xFFu) * 16u + 16u));
        zone_pw16(PLAYER_REC_WALK_Y, static_cast<u16>((e & 0xFF00u) / 8u + 16u));
        zone_pw16(PLAYER_REC_WALK_Z, zone_p16(PLAYER_REC_Z));
        zone_pw16(PLAYER_REC_FACING_TARGET, PIPE_TURN);
        // Later steps reach the destination through this pointer alone, as the list is searched
        // only while the timer is 0.
        mem_w32(zone_work(ED_PIPE_BLOCK), r + PIPE_BLOCK);
        return true;
    }
    return false;
}

// Moves him and the camera's target to the destination block b. Storing PIPE_WAIT cuts the fall
// short: a landing at step 45 makes the next step 200.
void pipe_land(u32 b) {
    zone_place_from(b + PIPE_X);
    zone_pw16(PLAYER_REC_DEPTH_KEY, mem_r16(b + PIPE_DEPTH));
    const u16 cell = mem_r16(b + PIPE_CELL);
    zone_pw16(PLAYER_REC_CELL, cell);
    // The same lowering as at the release, now taken from the destination's cell word because he
    // has left the entrance.
    zone_pw16(PLAYER_REC_CELL_OVERRIDE, static_cast<u16>(zone_cell(cell) - PIPE_LIFT));
    mem_w16(gt_at(GT_camera_target, 0), mem_r16(b + PIPE_TARGET_X));
    mem_w16(gt_at(GT_camera_target, 1), mem_r16(b + PIPE_TARGET_Y));
    camera_limits(mem_r16(b + PIPE_LIMIT_X), mem_r16(b + PIPE_LIMIT_Y));
    zone_set_w16(ED_PIPE_TIMER, PIPE_WAIT);
    zone_pw32(PLAYER_REC_LAUNCH_VZ, PIPE_SETTLE);
}

// Thrown out of the pipe once the camera has settled on its new target.
void pipe_throw(void) {
    // Stored before the camera test, so that a camera still moving leaves 199 behind and the next
    // call comes back here, as often as it takes.
    zone_set_w16(ED_PIPE_TIMER, PIPE_WAIT);
    const u32 cam = GT_camera_rec.addr;
    if (mem_r16(cam + 4) != mem_r16(cam) || mem_r16(cam + 6) != mem_r16(cam + 2)) return;
    zone_pw32(PLAYER_REC_VX, PIPE_THROW);
    zone_pw32(PLAYER_REC_VY, PIPE_THROW);
    zone_pw32(PLAYER_REC_VZ, PIPE_THROW_UP);
    zone_hero_off_ground();
    zone_pw16(PLAYER_REC_ACTION, 1);
    zone_pw16(PLAYER_REC_FACING, PIPE_THROW_FACING);
    sound(SOUND_PIPE_OUT);
    zone_set_w16(ED_PIPE_TIMER, PIPE_THROWN);
}

} // namespace

// The timer is both clock and state: 0 is idle, other values count the steps of a warp, and
// pipe_land and pipe_throw rewrite it to skip ahead or to hold a step.
void G_Emberdeep_PipeWarp(void) {
    if (zone_w16(ED_PIPE_TIMER) == 0 && !pipe_start()) return;
    const u32 b = mem_r32(zone_work(ED_PIPE_BLOCK));
    zone_pw16(PLAYER_REC_ACTION, 1);
    // Renewed on each call of a warp, the last one included, which is why the end step has to
    // clear the forced frames itself.
    zone_force_input(2, PAD_NONE);
    const u16 t = static_cast<u16>(zone_w16(ED_PIPE_TIMER) + 1);
    zone_set_w16(ED_PIPE_TIMER, t);
    if (t < PIPE_RELEASE) return;
    if (t == PIPE_RELEASE) {
        zone_pw16(PLAYER_REC_WALK_X, 0);
        zone_pw16(PLAYER_REC_CELL_OVERRIDE,
                  static_cast<u16>(zone_cell(reg_w(reg_cell_b(18))) - PIPE_LIFT));
        zone_pw16(PLAYER_REC_GROUND, 0);
        sound(SOUND_PIPE_IN);
    } else if (t < PIPE_THROWN) {
        // The release step cleared the ground word, so a nonzero value here means he has come down
        // since.
        if (zone_p16(PLAYER_REC_GROUND) != 0) pipe_land(b);
    } else if (t == PIPE_THROWN) {
        pipe_throw();
    } else if (t >= PIPE_END) {
        zone_set_w16(ED_PIPE_TIMER, 0);
        gv_wr(GV_forced_input_frames, 0);
        mem_w16(gt_at(GT_camera_target, 0), 0);
        zone_pw16(PLAYER_REC_CELL_OVERRIDE, 0);
        camera_limits(CAMERA_STEP, CAMERA_STEP);
    }
    zone_pw16(PLAYER_REC_PRIORITY_OVERRIDE, PIPE_IN_FRONT);
}

void G_Emberdeep_VentEmitters(void) {
    const u16 timer = static_cast<u16>((zone_w16(ED_VENT_TIMER) + 1) & 0xFF);
    zone_set_w16(ED_VENT_TIMER, timer);
    // The subtraction may wrap and within still works: for a hero at X 100 this is 65444, and a
    // vent at 50 lies 142 past it, inside the box.
    const u16 px = static_cast<u16>(zone_p16(PLAYER_REC_X) - VENT_REACH);
    const u16 py = static_cast<u16>(zone_p16(PLAYER_REC_Y) - VENT_REACH);
    const u32 list = reg_l(reg_cell(2));
    const u32 n = records();
    for (u32 i = 0; i < n; i++) {
        const u32 r = list + i * VENT_SIZE;
        if (!within(mem_r16(r + VENT_X), px, VENT_BOX) ||
            !within(mem_r16(r + VENT_Y), py, VENT_BOX))
            continue;
        const u16 phase = static_cast<u16>(mem_r16(r + VENT_PHASE) + timer);
        // The window is the last phase that fires, in steps of 8: a window of 24 fires at 0, 8, 16
        // and 24, four times in 256 calls. A negative window never fires.
        if (static_cast<s16>(phase & 0xFF) > mem_rs16(r + VENT_WINDOW) || (phase & 7) != 0)
            continue;
        const u32 tpl = fire_shield() ? ED_VENT_TEMPLATE_SHIELD : ED_VENT_TEMPLATE;
        reg_set_l(reg_cell_b(11), zone_table_long(gt_at(GT_sprobj_template_ptrs, tpl)));
        reg_set_w(reg_cell(0), mem_r16(r + VENT_X));
        reg_set_w(reg_cell_b(14), mem_r16(r + VENT_Z));
        reg_set_w(reg_cell_b(2), mem_r16(r + VENT_Y));
        G_SprObj_Spawn();
        const u32 s = reg_l(reg_cell_b(1));
        // The record's signed words count 1/4096 units, and times 16 makes them 16.16: 0x1000
        // becomes 1.0, and -0x0800 becomes -0.5.
        mem_w32(s + SPROBJ_VEL_X, static_cast<u32>(static_cast<s32>(mem_rs16(r + VENT_VX)) * 16));
        mem_w32(s + SPROBJ_VEL_Z, static_cast<u32>(static_cast<s32>(mem_rs16(r + VENT_VZ)) * 16));
        mem_w32(s + SPROBJ_VEL_Y, static_cast<u32>(static_cast<s32>(mem_rs16(r + VENT_VY)) * 16));
        // One sprite a call at most: when two vents are due together, the earlier in the list wins
        // and the other loses this turn.
        return;
    }
}

namespace {

// The first fountain whose camera rectangle holds (cx, cy), its X test widened by m on each
// side; 0 when none.
u32 fountain_find(u32 list, u32 n, u16 cx, u16 cy, u16 m) {
    for (u32 i = 0; i < n; i++) {
        const u32 r = list + i * FOUNTAIN_SIZE;
        // Adding m before the unsigned compare widens both sides. With CAM_X 1000, span 200 and m
        // 32, a camera at 980 gives 12 against 264 and passes; with m 0 it wraps to 65516 and
        // fails.
        if (static_cast<u16>(cx - mem_r16(r + FOUNTAIN_CAM_X) + m) >
            static_cast<u16>(mem_r16(r + FOUNTAIN_SPAN_X) + 2 * m))
            continue;
        if (within(cy, mem_r16(r + FOUNTAIN_CAM_Y), mem_r16(r + FOUNTAIN_SPAN_Y))) return r;
    }
    return 0;
}

// Under the arch: the fountain's own cell and the one three columns on, low enough, on the
// half of the cell rows whose Y bit 4 is clear.
void fountain_hurt(u16 fx, u16 fz, u16 fy) {
    if (fire_shield()) return;
    if (mem_r8(GT_player_rec.addr + PLAYER_REC_Y + 1) & 0x10) return;
    if (zone_ps16(PLAYER_REC_Z) > static_cast<s16>(fz + 16)) return;
    // The inverse of the pipe's cell arithmetic: X 176 and Y 976 give 0x1E0A. Three columns on is
    // 6 bytes.
    const u16 n = static_cast<u16>((fy & ~31u) * 8u + ((fx >> 4) & 0x0FFEu));
    const u16 cell = reg_w(reg_cell_b(18));
    if (cell != n && cell != static_cast<u16>(n + 6)) return;
    // A hurt already running is left as it is, not started again.
    if (zone_p16(PLAYER_REC_HURT) == 0) zone_pw16(PLAYER_REC_HURT, 0xFFFF);
}

} // namespace

void G_Emberdeep_LavaFountain(void) {
    const u32 list = reg_l(reg_cell(2));
    const u32 n = records();
    const u16 cx = mem_r16(GT_camera_rec.addr), cy = mem_r16(GT_camera_rec.addr + 2);
    u32 r = fountain_find(list, n, cx, cy, 0);
    // The exact rectangles are tried first, so a widened one cannot win over a fountain that truly
    // holds the camera.
    if (r == 0) {
        const u16 m = static_cast<u16>(port_wide_run());
        if (m != 0) r = fountain_find(list, n, cx, cy, m);
        if (r == 0) return;
    }
    const u16 fx = mem_r16(r + FOUNTAIN_X), fz = mem_r16(r + FOUNTAIN_Z),
              fy = mem_r16(r + FOUNTAIN_Y);
    fountain_hurt(fx, fz, fy);

    const u32 sine = gv_rd(GV_sine_table_ptr) + zone_w16(ED_FOUNTAIN_PHASE);
    const u32 s = static_cast<u32>(static_cast<s32>(mem_rs16(sine)) * 8);
    const u32 k = static_cast<u32>(static_cast<s32>(mem_rs16(sine + COSINE)) * 8);
    // The first three blobs lie 1, 2 and 3 steps out along one turning line. A table word of
    // 0x4000 makes a step of 2.0, so 2, 4 and 6 units.
    for (u32 i = 1; i <= 3; i++) {
        const u32 slot = zone_slot(ED_BLOB_FIRST + i - 1);
        mem_w32(slot + OBJ_SLOT_Z, (static_cast<u32>(fz) << 16) + i * s);
        mem_w32(slot + OBJ_SLOT_Y, (static_cast<u32>(fy) << 16) + i * k);
    }
    // The other half mirrors the first, third blob to fourth and first to sixth, so it must follow
    // the loop above. Whole units only are copied.
    for (u32 i = 0; i < 3; i++) {
        const u32 from = zone_slot(ED_BLOB_FIRST + 2 - i), to = zone_slot(ED_BLOB_FIRST + 3 + i);
        mem_w16(to + OBJ_SLOT_Z, mem_r16(from + OBJ_SLOT_Z));
        mem_w16(to + OBJ_SLOT_Y, mem_r16(from + OBJ_SLOT_Y));
    }
    const u16 frame = zone_w16(ED_FOUNTAIN_FRAME);
    for (u32 i = 0; i < ED_BLOBS; i++) {
        const u32 slot = zone_slot(ED_BLOB_FIRST + i);
        mem_w16(slot + OBJ_SLOT_X, static_cast<u16>(fx + BLOB_STEP_X * i));
        mem_w16(slot + OBJ_SLOT_FRAME_WANTED, frame);
    }
    // These cells held the script's values, so the record count had to be read before this point.
    reg_set_l(reg_cell_b(11), zone_slot(ED_BLOB_FIRST));
    reg_set_w(reg_cell_b(13), ED_BLOBS - 1);
    G_World_ToScreenList16();
    // A turn takes 64 calls, and 0 steps back to 0x07E0. Phase and frame stand still while no
    // fountain is in view.
    zone_set_w16(ED_FOUNTAIN_PHASE, static_cast<u16>((zone_w16(ED_FOUNTAIN_PHASE) - 32) & 0x07FE));
    if (zone_divider(2) == 0) zone_set_w16(ED_FOUNTAIN_FRAME, static_cast<u16>((frame + 4) & 0x1F));
}

void G_Emberdeep_FireballVolley(void) {
    // Runs through 151 values whether or not he is in a zone, so he enters a zone partway through
    // the cycle.
    u16 timer = static_cast<u16>(zone_w16(ED_VOLLEY_TIMER) + 1);
    if (timer > VOLLEY_LAST) timer = 0;
    zone_set_w16(ED_VOLLEY_TIMER, timer);
    const u32 zones = reg_l(reg_cell(2));
    const u32 n = records();
    const u32 schedule = zone_table_long(ed_ptr(ED_PTR_SCHEDULE));
    u32 e = 0;
    for (u32 i = 0; i < SCHEDULE_ENTRIES && e == 0; i++)
        if (mem_r16(schedule + i * SCHEDULE_SIZE + SCHEDULE_TIMER) == timer)
            e = schedule + i * SCHEDULE_SIZE;
    if (e == 0) return;
    const u16 px = zone_p16(PLAYER_REC_X), py = zone_p16(PLAYER_REC_Y);
    u32 z = 0;
    for (u32 i = 0; i < n && z == 0; i++) {
        const u32 r = zones + i * VOLLEY_SIZE;
        if (within(px, mem_r16(r + VOLLEY_X), mem_r16(r + VOLLEY_SPAN_X)) &&
            within(py, mem_r16(r + VOLLEY_Y), mem_r16(r + VOLLEY_SPAN_Y)))
            z = r;
    }
    if (z == 0) return;
    // The schedule's word is a byte offset into the zone's 8-byte definitions, so 16 picks the
    // third.
    const u32 shot = z + VOLLEY_SHOTS + mem_r16(e + SCHEDULE_SHOT);
    // An X of 0 marks a definition with no shot.
    if (mem_r16(shot + SHOT_X) == 0) return;
    for (u32 k = 0; k < ED_FIREBALLS; k++) {
        const u32 slot = zone_slot(ED_FIREBALL_FIRST + k);
        // A negative depth marks a free slot. With all four in use the shot is dropped, as the
        // timer has moved on by the next call.
        if (mem_rs16(slot + OBJ_SLOT_DEPTH) >= 0) continue;
        mem_w16(slot + OBJ_SLOT_X, mem_r16(shot + SHOT_X));
        mem_w16(slot + OBJ_SLOT_Z, mem_r16(shot + SHOT_Z));
        mem_w16(slot + OBJ_SLOT_Y, mem_r16(shot + SHOT_Y));
        mem_w16(slot + OBJ_SLOT_ANIM_POS, 0);
        mem_w16(slot + OBJ_SLOT_FRAME_WANTED, 0);
        // The old flips must go first, or a reused slot would keep those of its last shot; its
        // other attribute bits stay.
        mem_w16(slot + OBJ_SLOT_ATTR,
                static_cast<u16>((mem_r16(slot + OBJ_SLOT_ATTR) & ~FLIP_BITS) |
                                 mem_r16(shot + SHOT_FLIPS)));
        reg_set_l(reg_cell_b(11), slot);
        G_World_ToScreen();
        sound(SOUND_FIREBALL);
        return;
    }
}
