// Zone 6 (Cogworks): hazard cells, push pads, pop-up cells, route starts and the route watch's
// common part, as both acts use them with their own cells and tables; the boss act uses the
// pop-up cells.
#include "game/zones/cogworks_local.h"
#include "game/records/player_rec.h"

namespace {

constexpr u32 P_ROUTE_MARK = 122;
constexpr u16 ROUTE_MARK = 0x8000;
constexpr u32 PUSH_SPEED = 0x00060000u;
constexpr u32 POP_HOLD = 0x00004000u;
constexpr u32 LAUNCH_VZ = 0xFFFA8000u; // 5.5 upward
constexpr u16 EMITTER_COUNT = 64;
constexpr u16 NO_BUTTONS = 0x00FF;

void route_start(u32 e) {
    zone_route_enter(mem_r16(e + CW_ROUTE_X), mem_r16(e + CW_ROUTE_Y),
                     mem_r16(e + CW_ROUTE_NUMBER));
    const s16 ex = mem_rs16(e + CW_ROUTE_EMIT_X);
    zone_set_w16(CW_EMIT_X, static_cast<u16>(ex < 0 ? -static_cast<s32>(ex) : ex));
    zone_set_w16(CW_EMIT_Y, mem_r16(e + CW_ROUTE_EMIT_Y));
    zone_set_w16(CW_EMIT_COUNT, EMITTER_COUNT);
    zone_set_w16(CW_EMIT_TABLE, ex < 0 ? 0x8000 : 0);
    zone_pw16(P_ROUTE_MARK, ROUTE_MARK);
}

void list_unended(const char *key, const char *area = "cogworks") {
    v3d_warn_once(key, "game: the %s %s list has no end within %u entries; the rest is not read",
                  area, key, CW_LIST_MAX);
}

} // namespace

int cw_hazard(const cw_hazard_def &h) {
    const s16 cell = cw_cell();
    if (cell != static_cast<s16>(h.cell_a) && cell != static_cast<s16>(h.cell_b)) return 0;
    if (mem_rs16(GT_player_rec.addr + h.field) > h.limit) return 0;
    if (zone_p16(PLAYER_REC_HURT) != 0) return 0;
    if (port_rp_super()) return 0;
    if (zone_slot_r16(h.slot, ZONE_SLOT_SCREEN_X) == 0) return 0;
    zone_pw16(PLAYER_REC_FACING, h.facing);
    zone_pw16(PLAYER_REC_FACING_TARGET, h.facing);
    zone_pw16(PLAYER_REC_HURT, 0xFFFF);
    return 1;
}

void cw_push(u32 speed_field, u16 facing) {
    zone_pw32(speed_field, PUSH_SPEED);
    zone_pw16(PLAYER_REC_FACING, facing);
    zone_pw16(PLAYER_REC_FACING_TARGET, facing);
    cw_sound(CW_SOUND_PUSH);
}

// Unlike the console, a list without its 0 is read for CW_LIST_MAX cells only.
void cw_push_list(u32 table_cell, u32 speed_field, u16 facing, const char *key) {
    const u32 list = zone_table_long(table_cell);
    const u16 cell = static_cast<u16>(cw_cell());
    for (u32 i = 0;; i++) {
        if (i == CW_LIST_MAX) {
            list_unended(key);
            return;
        }
        const u16 c = mem_r16(list + 2 * i);
        if (c == 0) return;
        if (c == cell) {
            cw_push(speed_field, facing);
            return;
        }
    }
}

namespace {

struct pop_result {
    u32 bytes;  // read: past the entry under the hero, or up to the end word or the bound
    bool ended; // the entry under the hero, the end word or (unmarked) all entries were met
};

// The pop-cell pass over at most max entries at list; with marked, a negative first word ends
// it. The raised cells go through the bounded height-change list.
pop_result pop_pass(u32 list, u32 max, bool marked) {
    const s16 cell = cw_cell();
    for (u32 i = 0; i < max; i++) {
        const u32 e = list + CW_POP_ENTRY * i;
        const s16 a = mem_rs16(e + CW_POP_A);
        if (marked && a < 0) return {CW_POP_ENTRY * i, true};
        const s16 b = mem_rs16(e + CW_POP_B);
        if (a == cell || b == cell) {
            if (mem_rs16(GT_player_rec.addr + PLAYER_REC_Z) >= mem_rs16(e + CW_POP_HEIGHT)) {
                zone_pw32(PLAYER_REC_VZ, POP_HOLD);
                zone_pw32(PLAYER_REC_LAUNCH_VZ, POP_HOLD);
            }
            return {CW_POP_ENTRY * (i + 1), true};
        }
        zone_height_change(static_cast<s16>(-a));
        zone_height_change(static_cast<s16>(-b));
    }
    return {CW_POP_ENTRY * max, !marked};
}

} // namespace

// Unlike the console, a list without its negative end is read for CW_LIST_MAX entries only;
// the raised cells go through the bounded height-change list.
u32 cw_pop_cells_at(u32 list, const char *key, const char *area) {
    const pop_result r = pop_pass(list, CW_LIST_MAX, true);
    if (!r.ended) list_unended(key, area);
    return r.bytes;
}

void cw_pop_cells(u32 table_cell, const char *key) {
    cw_pop_cells_at(zone_table_long(table_cell), key, "cogworks");
}

void cw_pop_cells_fixed(u32 table_cell, u32 entries) {
    pop_pass(zone_table_long(table_cell), entries, false);
}

void cw_route_starts(u32 table_cell, u32 entries, void (*opened)(u16 cell)) {
    if (zone_p16(PLAYER_REC_GROUND) == 0 || zone_p16(PLAYER_REC_BUSY) != 0) return;
    if (gv_rd(GV_forced_input_frames) != 0) return;
    const u32 list = zone_table_long(table_cell);
    const u16 cell = static_cast<u16>(cw_cell());
    for (u32 i = 0; i < entries; i++) {
        const u32 e = list + CW_ROUTE_ENTRY * i;
        if (mem_r16(e + CW_ROUTE_CELL) != cell) continue;
        route_start(e);
        if (opened) opened(cell);
    }
}

void cw_route_watch_common(void) {
    zone_pw16(P_ROUTE_MARK, ROUTE_MARK);
    zone_pw16(PLAYER_REC_FLOOR_Z, 0xFFFF);
}

void cw_route_in_place(u16 route, u16 frames) {
    zone_path_start(route);
    zone_force_input(frames, NO_BUTTONS);
}

void cw_launch(u16 route) {
    cw_route_in_place(route, 40);
    zone_pw32(PLAYER_REC_VX, 0);
    zone_pw32(PLAYER_REC_VY, 0);
    zone_hero_bounce(LAUNCH_VZ);
    zone_pw16(PLAYER_REC_ACTION, 1);
}
