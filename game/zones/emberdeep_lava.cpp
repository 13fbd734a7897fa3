// Zone 5's lava floor: the crust pieces shown through a pool of five slots and broken when the
// hero lands on one, and the lava's streamed art.
#include "game/zones/emberdeep_local.h"
#include "game/zones/zones.h"
#include "game/records/obj_slot.h"
#include "game/records/player_rec.h"
#include "game/objects/sprobj.h"

namespace {

// reg_cell_b(1): list
// reg_w(reg_cell_b(13)): records - 1
// reg_w(reg_cell_b(18)): hero cell
// reg_cell_b(2): pending
constexpr u16 ACTION_JUMP = 1;
constexpr u32 BREAK_BOUNCE = 0xFFFB8000u; // -4.5
constexpr u16 BREAK_FRAMES = 5;
constexpr u16 SOUND_BREAK = 0x59;
constexpr u32 AIR_LIFT = 0x00004000u; // 0.25
constexpr s32 BIRD_OVER_LAVA = 48;
constexpr s32 BIRD_FAST_RISE = -0x28000; // -2.5
constexpr u32 BIRD_PUSH = 0x6000;        // 0.375
constexpr u16 SPLASH_FLIPS = 0x8800;
constexpr u8 SPLASH_DIVIDER = 4;
constexpr u16 SPLASH_LIFE = 8;
constexpr u16 FIRE_SHIELD = 0x06C0;
constexpr u32 DEBRIS_RISE = 0xFFFD0000u; // -3.0

bool unbroken(u16 w) {
    const u8 form = static_cast<u8>(w);
    return form == LAVA_CRUST_LOW || form == LAVA_CRUST_HIGH;
}

// The crust's broken form: 0xFF rises to a plain cell, 0xAA falls to open lava.
u16 broken(u16 w) {
    return static_cast<u8>(w) == LAVA_CRUST_HIGH ? static_cast<u16>(w + 1)
                                                 : static_cast<u16>(w - LAVA_STEP_AND_FORM);
}

void crust_break(u32 slot, u16 cell, u16 w) {
    zone_cell_write(cell, broken(w));
    zone_set_w16(ED_BREAK, BREAK_FRAMES);
    zone_set_w16(ED_BREAK_X, mem_r16(slot + OBJ_SLOT_X));
    zone_set_w16(ED_BREAK_Z, mem_r16(slot + OBJ_SLOT_Z));
    zone_set_w16(ED_BREAK_Y, mem_r16(slot + OBJ_SLOT_Y));
    const u32 p = reg_l(reg_cell_b(0));
    mem_w32(p + PLAYER_REC_VZ, BREAK_BOUNCE);
    mem_w32(p + PLAYER_REC_LAUNCH_VZ, BREAK_BOUNCE);
    mem_w16(p + PLAYER_REC_GROUND, 0);
    mem_w16(p + PLAYER_REC_JUMP_HELD, 0);
    mem_w16(p + PLAYER_REC_AIR_READY, 0);
    mem_w16(slot + OBJ_SLOT_SCREEN_X, 0);
    mem_w16(slot + OBJ_SLOT_DEPTH, 0xFFFF);
    mem_w16(gt_at(GT_sound_request, 0), SOUND_BREAK);
}

// Airborne cells: while the hero is in the air, every entry before the one holding his cell
// raises its two cells for this frame; at that entry he gets a small lift when high enough.
void airborne_cells(u32 p) {
    if (mem_r16(p + PLAYER_REC_GROUND) != 0) return;
    const u32 list = reg_l(reg_cell_b(11));
    const char *what =
        gv_rd(GV_level_index) == 12 ? "act 2 airborne cell list" : "airborne cell list";
    const u32 n = zone_marked_entries(list, ED_AIR_SIZE, ED_AIR_MAX, what);
    const u16 hero = reg_w(reg_cell_b(18));
    for (u32 i = 0; i < n; i++) {
        const u32 e = list + i * ED_AIR_SIZE;
        const u16 a = mem_r16(e + ED_AIR_A), b = mem_r16(e + ED_AIR_B);
        if (hero == a || hero == b) {
            if (mem_rs16(p + PLAYER_REC_Z) >= mem_rs16(e + ED_AIR_HEIGHT)) {
                mem_w32(p + PLAYER_REC_VZ, AIR_LIFT);
                mem_w32(p + PLAYER_REC_LAUNCH_VZ, AIR_LIFT);
            }
            return;
        }
        // Unlike the console, a full height_change_list refuses further entries.
        zone_height_change(static_cast<s16>(-a));
        zone_height_change(static_cast<s16>(-b));
    }
}

// Freed birds sitting on lava are pushed up, until one already rises fast enough.
void loose_birds(void) {
    if (gv_rd(GV_bird_spawn_offset) / 4u == gv_rd(GV_bird_count)) return;
    for (u32 k = 0; k < GT_sprobj.count; k++) {
        const u32 s = gt_at(GT_sprobj, k);
        if (mem_r16(s + SPROBJ_X) == 0) continue;
        const u8 kind = mem_r8(s + SPROBJ_KIND);
        if (kind < 1 || kind > 4) continue;
        if (static_cast<u8>(zone_cell(mem_r16(s + SPROBJ_MAP_CELL))) != LAVA_OPEN) continue;
        if (mem_rs16(s + SPROBJ_Z) > mem_rs16(s + SPROBJ_FLOOR) + BIRD_OVER_LAVA) continue;
        const s32 vz = mem_rs32(s + SPROBJ_VEL_Z);
        if (vz < BIRD_FAST_RISE) return;
        mem_w32(s + SPROBJ_VEL_Z, static_cast<u32>(vz) - BIRD_PUSH);
    }
}

// Open lava under a standing hero: a splash at his feet, and a hurt unless the fire shield
// holds or he is hurt already.
void open_lava(u32 p) {
    if (static_cast<u8>(zone_cell(reg_w(reg_cell_b(18)))) != LAVA_OPEN) return;
    if (mem_r16(p + PLAYER_REC_GROUND) == 0 || mem_r16(p + PLAYER_REC_SURFACE) != 0) return;
    ed_lava_splash(p);
    if ((gv_rd(GV_shield) & 0x7FFF) == FIRE_SHIELD) return;
    if (mem_r16(p + PLAYER_REC_HURT) != 0) return;
    mem_w16(p + PLAYER_REC_HURT, 0xFFFF);
    port_rp_shoes_hazard();
}

// One piece of a break's debris a frame while the countdown runs.
void debris(void) {
    const u16 left = zone_w16(ED_BREAK);
    if (left == 0) return;
    zone_set_w16(ED_BREAK, static_cast<u16>(left - 1));
    const u32 cursor = gv_rd(GV_random_cursor);
    const u8 r1 = mem_r8(cursor + 1), r2 = mem_r8(cursor + 3);
    reg_set_l(reg_cell_b(11), zone_table_long(gt_at(GT_sprobj_template_ptrs, ED_DEBRIS_TEMPLATE)));
    reg_set_w(reg_cell(0), static_cast<u16>((zone_w16(ED_BREAK_X) & ~31u) | (r1 & 31u)));
    reg_set_w(reg_cell_b(14), zone_w16(ED_BREAK_Z));
    reg_set_w(reg_cell_b(2), static_cast<u16>((zone_w16(ED_BREAK_Y) & ~31u) | (r2 & 31u)));
    G_SprObj_Spawn();
    const u32 s = reg_l(reg_cell_b(1));
    if (zone_divider(1) == 0) mem_w8(s + SPROBJ_ATTR, mem_r8(s + SPROBJ_ATTR) | 0x08);
    mem_w32(s + SPROBJ_VEL_Z, DEBRIS_RISE);
    mem_w32(s + SPROBJ_VEL_X, static_cast<u32>(2 * static_cast<s32>(mem_rs16(cursor + 4))));
    mem_w32(s + SPROBJ_VEL_Y, static_cast<u32>(2 * static_cast<s32>(mem_rs16(cursor + 6))));
}

} // namespace

void ed_lava_splash(u32 p) {
    const zone_random2 r = zone_random_pair();
    zone_effect_sprite({static_cast<u16>(mem_r16(p + PLAYER_REC_SCREEN_X) + (r.r1 & 7u)),
                        static_cast<u16>(mem_r16(p + PLAYER_REC_SCREEN_Y) + 4 + (r.r2 & 7u)),
                        static_cast<u16>(gv_rd(GV_hit_effect_pattern) +
                                         (mem_r16(p + PLAYER_REC_SPRITE_ATTR) & SPLASH_FLIPS)),
                        4, 3, zone_divider_phase(1), SPLASH_DIVIDER, SPLASH_LIFE});
}

void G_Emberdeep_UpdateFloorGimmicks(void) {
    const u32 p = reg_l(reg_cell_b(0));
    airborne_cells(p);
    loose_birds();
    open_lava(p);
    debris();
}

void G_Emberdeep_UpdateLavaCrust(void) {
    const u32 list = reg_l(reg_cell_b(1));
    const u32 records = static_cast<u32>(reg_w(reg_cell_b(13))) + 1;
    const s16 cam_x = mem_rs16(GT_camera_rec.addr), cam_y = mem_rs16(GT_camera_rec.addr + 2);
    port_pool_scan(list, static_cast<int>(records), LAVA_CRUST_SIZE, cam_x, cam_y, ED_VIEW_W,
                   ED_VIEW_H, ED_CRUST_SLOTS);
    u32 k = ED_CRUST_SLOT_FIRST;
    for (u32 i = 0; i < records; i++) {
        k = k + 1 < ED_CRUST_SLOT_FIRST + ED_CRUST_SLOTS ? k + 1 : ED_CRUST_SLOT_FIRST;
        const u32 r = list + i * LAVA_CRUST_SIZE;
        const s16 dx = static_cast<s16>(mem_r16(r + LAVA_CRUST_VIEW_X) - cam_x);
        const u16 dy = static_cast<u16>(mem_r16(r + LAVA_CRUST_VIEW_Y) - cam_y);
        if (port_pool_miss_x(dx, ED_VIEW_W) != 0 || dy > ED_VIEW_H) continue;
        const u32 slot = zone_slot(k);
        const u16 id = static_cast<u16>(r + 2 - ED_CRUST_ID_BASE);
        const u16 cell = mem_r16(r + LAVA_CRUST_CELL);
        const u16 w = zone_cell(cell);
        if (mem_r16(slot + ZONE_SLOT_PARAM0) != id) {
            mem_w16(slot + ZONE_SLOT_PARAM0, id);
            mem_w16(slot + OBJ_SLOT_X, mem_r16(r + LAVA_CRUST_X));
            mem_w16(slot + OBJ_SLOT_Z, mem_r16(r + LAVA_CRUST_Z));
            mem_w16(slot + OBJ_SLOT_Y, mem_r16(r + LAVA_CRUST_Y));
            mem_w16(slot + OBJ_SLOT_FRAME_SHOWN, 0xFFFF);
            if (!unbroken(w)) mem_w16(slot + OBJ_SLOT_Y, static_cast<u16>(ED_FAR_Y));
            reg_set_l(reg_cell_b(11), slot);
            G_World_ToScreen();
            continue;
        }
        if (!unbroken(w)) {
            mem_w16(slot + OBJ_SLOT_Y, static_cast<u16>(ED_FAR_Y));
            continue;
        }
        const u32 p = reg_l(reg_cell_b(0));
        if (reg_w(reg_cell_b(18)) == cell && mem_r16(p + PLAYER_REC_GROUND) != 0 &&
            mem_r16(p + PLAYER_REC_ACTION) == ACTION_JUMP)
            crust_break(slot, cell, w);
    }
}

void G_Emberdeep_AnimateLavaArt(void) {
    // One request a frame, alternating between the two streams by the two-frame divider.
    const u32 offset = static_cast<u32>(static_cast<s32>(gv_rd(GV_art_anim_offset)));
    const bool first = zone_divider(1) == 0;
    const u32 source =
        first ? zone_table_long(zone_level_ptr(LEVEL_PTR_ED_LAVA_A)) + (offset & 0x03FF)
              : zone_table_long(zone_level_ptr(LEVEL_PTR_ED_LAVA_B)) + offset;
    reg_set_l(reg_cell(1), ED_LAVA_WORDS);
    reg_set_l(reg_cell_b(14), first ? ED_LAVA_DEST_A : ED_LAVA_DEST_B);
    reg_set_l(reg_cell_b(2), 0);
    reg_set_l(reg_cell(0), source);
    G_DMA_Request();
}
