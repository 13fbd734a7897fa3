// Zone 7 (Clockyard): the mechanisms both act scripts run with their own numbers: route starts,
// belts and their launches, speed panels, the breakable wall and the step cells.
#include "game/zones/clockyard_local.h"
#include "game/records/player_rec.h"

namespace {

constexpr u16 SOUND_ROUTE = 0xAD, SOUND_LAUNCH = 0xAB, SOUND_WALL = 0x59;
constexpr u16 BELT_LOCK_FRAMES = 2;
constexpr u32 LAUNCH_VX = 0x00070000u;
constexpr u32 P_SPEED_LONG = 120, P_SPEED_FRAC = 122; // the 16.16 long and its fraction word
constexpr u16 SPEED_HALF = 0x8000;
constexpr u32 FLOOR_DROP_SLOT = 5;
constexpr u16 FLOOR_DROP_ANIM = 0x26;
constexpr u16 PANEL_ARM = 15, PANEL_REARM = 1;
// In 16.16 the ceiling is just under 4.0 and one push is 0.25. From rest, the arming frame and the
// 14 after it each push, reaching 0x3C000 (3.75) if nothing else changes the speed.
constexpr s32 PANEL_FASTEST = 0x3FFFF, PANEL_PUSH = 0x4000;
constexpr s16 WALL_SPEED = 0x3FFF;
constexpr u16 WALL_DIR_LO = 0x300, WALL_DIR_HI = 0x500;
constexpr u16 DEBRIS_PIECES = 5;

s16 p_int(u32 f) {
    return mem_rs16(GT_player_rec.addr + f);
}
bool inside(s16 v, s16 lo, s16 hi) {
    return v >= lo && v <= hi;
}

void belt_stop(u32 run_word) {
    zone_set_w16(run_word, 0);
    zone_pw16(PLAYER_REC_WALK_X, 0);
}

void belt_launch(const cy_belt &b, const cy_launch &l) {
    belt_stop(b.run_word);
    zone_path_start(l.route);
    zone_pw16(PLAYER_REC_ACTION, 2);
    cy_sound(SOUND_LAUNCH);
    zone_force_input(l.frames, CY_NO_BUTTONS);
    zone_pw32(PLAYER_REC_VX, LAUNCH_VX);
    zone_pw32(PLAYER_REC_VY, 0);
    if (l.floor_drop) {
        zone_flag_set(CY1_FLOOR_DROP);
        zone_slot_w16(FLOOR_DROP_SLOT, ZONE_SLOT_ANIM_POS, FLOOR_DROP_ANIM);
    }
}

// The running frame's end test; 1 when the belt launched.
int belt_end(const cy_belt &b, bool backward, const cy_launch *launch) {
    const s16 v = p_int(b.along_y ? PLAYER_REC_Y : PLAYER_REC_X);
    switch (b.end) {
    case CY_END_LAUNCH:
        // backward arrives already combined with follows_dir, so a belt that ignores the direction
        // byte takes the forward tests below. Going back, end_lo itself stops the belt; going
        // forward, end_hi itself still runs.
        if (backward) {
            if (v <= b.end_lo) belt_stop(b.run_word);
            return 0;
        }
        if (v <= b.end_hi) return 0;
        if (launch) {
            belt_launch(b, *launch);
            return 1;
        }
        belt_stop(b.run_word);
        return 0;
    case CY_END_STOP:
        if (v > b.end_hi) belt_stop(b.run_word);
        return 0;
    case CY_END_SPEED_ZONE:
        // The zone is tested before the belt's range, so a coordinate inside it keeps the belt
        // running whatever end_lo and end_hi say. Outside it only the high word is cleared: 1.5
        // becomes 0.5.
        if (inside(v, b.zone_lo, b.zone_hi)) {
            zone_pw16(P_SPEED_LONG, 1);
            zone_pw16(P_SPEED_FRAC, SPEED_HALF);
            return 0;
        }
        zone_pw16(P_SPEED_LONG, 0);
        if (!inside(v, b.end_lo, b.end_hi)) belt_stop(b.run_word);
        return 0;
    }
    return 0;
}

} // namespace

// Must run before the steps that use cy_cell or cy_attr, since those read this copy and not the
// player record. Code that reuses the register cell in between would change the cell they test.
void cy_frame_cells(void) {
    reg_set_l(reg_cell_b(6), GT_height_map.addr);
    reg_set_w(reg_cell_b(18), zone_p16(PLAYER_REC_CELL));
}

// The cell compared is the one the frame began with: a start moves the hero but not that word,
// so later entries of the same walk are tested against his old cell.
void cy_route_starts(u32 table_cell, u32 entries) {
    if (cy_route() != 0 || !cy_standing() || zone_p16(PLAYER_REC_BUSY) != 0) return;
    if (gv_rd(GV_forced_input_frames) != 0) return;
    const u32 list = zone_table_long(table_cell);
    const u16 cell = cy_cell();
    // The guards above are tested once and a match does not end the loop, so two entries on the
    // same cell both enter their routes, in table order.
    for (u32 i = 0; i < entries; i++) {
        const u32 e = list + CY_ROUTE_ENTRY * i;
        if (mem_r16(e + CY_ROUTE_CELL) != cell) continue;
        zone_route_enter(mem_r16(e + CY_ROUTE_X), mem_r16(e + CY_ROUTE_Y),
                         mem_r16(e + CY_ROUTE_NUMBER));
        cy_sound(SOUND_ROUTE);
    }
}

// A start falls through into the running part, so the belt moves on the frame it catches the hero:
// at X 100 the walk target is set to 100, then to 101. While the run word is set, neither the
// start box nor standing is tested again; belt_end decides when to stop.
int cy_belt_step(const cy_belt &b, bool backward, const cy_launch *launch) {
    if (zone_w16(b.run_word) == 0) {
        if (!cy_standing()) return 0;
        const s16 x = p_int(PLAYER_REC_X), y = p_int(PLAYER_REC_Y);
        if (b.test_height && p_int(PLAYER_REC_Z) != b.height) return 0;
        if (!inside(x, b.x_lo, b.x_hi) || !inside(y, b.y_lo, b.y_hi)) return 0;
        zone_pw16(PLAYER_REC_ACTION, 0);
        zone_set_w16(b.run_word, 1);
        zone_pw16(PLAYER_REC_WALK_X, static_cast<u16>(b.along_y ? b.line : x));
        zone_pw16(PLAYER_REC_WALK_Z, static_cast<u16>(p_int(PLAYER_REC_Z)));
        zone_pw16(PLAYER_REC_WALK_Y, static_cast<u16>(b.along_y ? y : b.line));
        zone_pw16(PLAYER_REC_FACING_TARGET, backward ? b.dir_backward : b.dir_forward);
    }
    zone_force_input(BELT_LOCK_FRAMES, CY_NO_BUTTONS);
    const u32 carried = b.along_y ? PLAYER_REC_WALK_Y : PLAYER_REC_WALK_X;
    const bool back = b.follows_dir && backward;
    // Adding 0xFFFF in 16 bits subtracts one: 200 becomes 199. The direction is taken afresh each
    // frame, so a belt can reverse while it runs.
    zone_pw16(carried, static_cast<u16>(zone_p16(carried) + (back ? 0xFFFFu : 1u)));
    if (b.clears_flock) {
        // One word store, so the flock radius byte after the rest flag is cleared as well.
        mem_w16(GV_flock_at_rest.addr, 0);
        gv_wr(GV_rest_timer, 0);
    }
    return belt_end(b, back, launch);
}

void cy_panel_step(const cy_panels &p) {
    const u8 a = cy_attr();
    // An attr_b of 0 means there is no second attribute; without that check, floor whose attribute
    // is 0 would count as a panel.
    const bool panel = a == p.attr_a || (p.attr_b != 0 && a == p.attr_b);
    const bool free = zone_p16(PLAYER_REC_SURFACE) == 0;
    u16 t = zone_w16(CY_PUSH_TIMER);
    if (t != 0) {
        t = static_cast<u16>(t - 1);
        zone_set_w16(CY_PUSH_TIMER, t);
        if (t == 0) {
            // It ran out this frame: a panel re-arms it for one frame, standing or not.
            if (!free || !panel) return;
            t = PANEL_REARM;
            zone_set_w16(CY_PUSH_TIMER, t);
        }
    } else {
        if (!cy_standing() || !free || !panel) return;
        zone_set_w16(CY_PUSH_TIMER, PANEL_ARM);
    }
    // The timer has already counted by now, so at skip_y the push is withheld but its frames are
    // still used up.
    if (p.skip_y >= 0 && p_int(PLAYER_REC_Y) == p.skip_y) return;
    const bool along_y = p.y_only || p_int(PLAYER_REC_X) > p.x_split;
    const u32 f = along_y ? PLAYER_REC_VY : PLAYER_REC_VX;
    const s32 v = mem_rs32(GT_player_rec.addr + f);
    if (v <= PANEL_FASTEST) zone_pw32(f, static_cast<u32>(v) + PANEL_PUSH);
}

void cy_wall_step(const cy_wall &w) {
    if (w.blocked_by_route && cy_route() != 0) return;
    // Once the wall cell reads open this returns, so the cell write below is also what keeps the
    // wall from breaking twice.
    if (zone_cell(w.wall_cell) == w.open || cy_cell() != w.front_cell) return;
    const bool dash = zone_p16(PLAYER_REC_ACTION) == 2 && zone_p16(PLAYER_REC_SLIPPERY) == 0 &&
                      p_int(PLAYER_REC_SPEED) > WALL_SPEED;
    // port_rp_super stands in for the dash only; the Y limit and the facing range below still
    // apply.
    if (!port_rp_super() && !dash) return;
    const u16 dir = zone_p16(PLAYER_REC_FACING);
    if (p_int(PLAYER_REC_Y) > w.y_limit || dir < WALL_DIR_LO || dir > WALL_DIR_HI) return;
    zone_set_w16(CY_DEBRIS_X, zone_p16(PLAYER_REC_X));
    zone_set_w16(CY_DEBRIS_Z, zone_p16(PLAYER_REC_Z));
    zone_set_w16(CY_DEBRIS_Y, zone_p16(PLAYER_REC_Y));
    // This count starts the debris: that routine spawns one piece a call and takes one off, so
    // five calls use it up.
    zone_set_w16(CY_DEBRIS_LEFT, DEBRIS_PIECES);
    zone_slot_remove(w.slot_a);
    zone_slot_remove(w.slot_b);
    zone_cell_write(w.wall_cell, w.open);
    cy_sound(SOUND_WALL);
}

void cy_step_cell_step(const cy_step_cell &s) {
    const u16 cell = cy_cell();
    if (cell < s.cell_lo || cell > s.cell_hi) return;
    // With test_equal false the sense flips: a cell that reads test_value returns here. Nothing
    // else latches the step, so it repeats each frame until the hero leaves the range or the test
    // cell changes.
    if ((zone_cell(s.test_cell) == s.test_value) != s.test_equal) return;
    // The cells and slots arrays hold four entries each and the counts are not checked, so neither
    // may exceed 4.
    for (u32 i = 0; i < s.n_cells; i++) zone_cell_write(s.cells[i], s.value);
    if (s.clears_action) zone_pw16(PLAYER_REC_ACTION, 0);
    for (u32 i = 0; i < s.n_slots; i++) zone_slot_w16(s.slots[i], ZONE_SLOT_ANIM_POS, s.anim);
    if (s.sound) cy_sound(s.sound);
}
